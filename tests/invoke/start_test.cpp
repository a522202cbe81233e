#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <set>
#include <sstream>

#include "run_helpers.h"
#include "scratch_directory.h"

namespace invoke_test {
namespace {

// A file with `content` and `mode` in `folder`.
std::string file_in(const support::scratch_directory& folder, const std::string& name,
                    const std::string& content, mode_t mode) {
  const std::string path = folder.write(name, content);
  chmod(path.c_str(), mode);
  return path;
}

struct start_failure {
  std::string command;
  int error;
};

TEST(Start, FailuresReportTheSystemsReasonAndStartNothing) {
  // Files that must not be programs.
  const support::scratch_directory scratch("invoke-start");
  const std::string not_executable = file_in(scratch, "plain", "data", 0644);
  const std::string bad_format =
      file_in(scratch, "garbage", "\x01\x02\x03\x04 not a program", 0755);
  for (const start_failure& each : {
           start_failure{"/nonexistent/program", ENOENT},
           start_failure{"no_such_program_on_the_path_at_all", ENOENT},
           start_failure{scratch.path().string(), EACCES},  // a directory
           start_failure{not_executable, EACCES},
           start_failure{bad_format, ENOEXEC},
           start_failure{"", ENOENT},
           start_failure{" \t ", ENOENT},
           start_failure{fixture("exit_with") + " 'unterminated", EINVAL},
           start_failure{fixture("exit_with") + " \"unterminated", EINVAL},
       }) {
    const run_record record = run(each.command, no_limits());
    EXPECT_EQ(record.result.outcome, INVOKE_SECURITY_VIOLATION) << each.command;
    EXPECT_EQ(record.error, each.error) << each.command;
    EXPECT_EQ(record.text, std::strerror(each.error)) << each.command;
    EXPECT_EQ(record.result.terminated, 0x5A);
    EXPECT_EQ(record.result.exit_code, 0xDEADBEEF);
    EXPECT_EQ(record.result.wall_time, 0xDEADBEEF);
  }
}

TEST(Start, AMissingCurrentDirectoryFailsTheStart) {
  const run_record record =
      run(fixture("exit_with"), no_limits(), nullptr, "/nonexistent/directory");
  EXPECT_EQ(record.result.outcome, INVOKE_SECURITY_VIOLATION);
  EXPECT_EQ(record.error, ENOENT);
}

// Runs `show` with the output in a pipe and returns what it printed.
std::string shown(const std::string& arguments, invoke_params params = no_limits(),
                  const char* directory = nullptr) {
  int output[2];
  if (pipe2(output, O_CLOEXEC) != 0) return "pipe failed";
  // The input is a descriptor of the test's own: whatever the test runner
  // left on 0 (closed, a terminal, a socket) must not decide the result.
  const int input = open("/dev/null", O_RDONLY | O_CLOEXEC);
  params.flags |= INVOKE_REDIRECT;
  params.std_input = input;
  params.std_output = output[1];
  params.std_error = output[1];
  const run_record record = run(fixture("show") + " " + arguments, params, nullptr, directory);
  close(input);
  close(output[1]);
  std::string text;
  char buffer[4096];
  for (ssize_t length; (length = read(output[0], buffer, sizeof buffer)) > 0;) {
    text.append(buffer, static_cast<std::size_t>(length));
  }
  close(output[0]);
  EXPECT_EQ(record.result.outcome, INVOKE_OK) << arguments;
  return text;
}

TEST(Start, TheCommandLineIsSplitLikeAShellWithoutExpansion) {
  EXPECT_EQ(shown(R"(args 'a b'  "c\"d" e\ f '' $HOME * ~ a|b)"),
            "a b\nc\"d\ne f\n\n$HOME\n*\n~\na|b\n");
}

TEST(Start, TheProgramRunsInTheGivenDirectory) {
  EXPECT_EQ(shown("cwd", no_limits(), "/tmp"), "/tmp\n");
}

TEST(Start, RedirectionWiresTheStandardDescriptors) {
  int input[2];
  ASSERT_EQ(pipe2(input, O_CLOEXEC), 0);
  ASSERT_EQ(write(input[1], "hello", 5), 5);
  close(input[1]);
  invoke_params params = no_limits();
  params.std_input = input[0];
  int output[2];
  ASSERT_EQ(pipe2(output, O_CLOEXEC), 0);
  params.flags = INVOKE_REDIRECT;
  params.std_output = output[1];
  params.std_error = output[1];
  const run_record record = run(fixture("show") + " echo", params);
  close(input[0]);
  close(output[1]);
  char buffer[64] = {};
  EXPECT_EQ(read(output[0], buffer, sizeof buffer - 1), 10);
  close(output[0]);
  // Standard error is unbuffered, standard output flushed at the end.
  EXPECT_STREQ(buffer, "errorhello");
  EXPECT_EQ(record.result.outcome, INVOKE_OK);
}

std::set<std::string> lines(const std::string& text) {
  std::set<std::string> result;
  std::istringstream stream(text);
  for (std::string line; std::getline(stream, line);) result.insert(line);
  return result;
}

TEST(Start, RedirectionKeepsOnlyTheInheritableDescriptors) {
  const int inheritable = open("/dev/null", O_RDONLY);
  const int private_one = open("/dev/null", O_RDONLY | O_CLOEXEC);
  const std::set<std::string> descriptors = lines(shown("fds"));
  EXPECT_TRUE(descriptors.count(std::to_string(inheritable))) << shown("fds");
  EXPECT_FALSE(descriptors.count(std::to_string(private_one)));
  close(inheritable);
  close(private_one);
}

TEST(Start, WithoutRedirectionOnlyTheNullDeviceIsOpen) {
  const int inheritable = open("/dev/null", O_RDONLY);
  // The program's output goes to the null device: the shell (which execs
  // the program, starting no other process) sends it to a file instead.
  const support::scratch_directory scratch("invoke-fds");
  const std::string shown_file = (scratch / "fds").string();
  // The shell's paths are inside its script: the caller shows them.
  const std::string program = support::fixture_file("show");
  const std::string scratch_path = (scratch / "").string();
  const invoke_path shown[] = {{program.c_str(), 0}, {scratch_path.c_str(), INVOKE_PATH_WRITABLE}};
  invoke_params params = no_limits();
  params.flags = INVOKE_PATHS;
  params.paths = shown;
  params.path_count = 2;
  const run_record record =
      run("sh -c 'exec " + fixture("show") + " fds > " + support::command_word(shown_file) + "'",
          params);
  close(inheritable);
  EXPECT_EQ(record.result.outcome, INVOKE_OK);
  EXPECT_EQ(lines(scratch.read("fds").value_or("")), (std::set<std::string>{"0", "1", "2"}));
}

// Standard descriptors that are one another's targets, and one that is its
// own target but close-on-exec, in a child process whose 0, 1 and 2 the test
// may rearrange.
TEST(Start, StandardDescriptorsMayBeOneAnothersTargets) {
  int input[2];
  int output[2];
  ASSERT_EQ(pipe2(input, O_CLOEXEC), 0);
  ASSERT_EQ(pipe2(output, O_CLOEXEC), 0);
  ASSERT_EQ(write(input[1], "hello", 5), 5);
  close(input[1]);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // Input at 1, output at 0 and, close-on-exec, at 2.
    if (dup2(input[0], 1) != 1 || dup2(output[1], 0) != 0 || dup3(output[1], 2, O_CLOEXEC) != 2) {
      _exit(2);
    }
    invoke_params params = no_limits();
    params.flags = INVOKE_REDIRECT;
    params.std_input = 1;
    params.std_output = 0;
    params.std_error = 2;
    _exit(run(fixture("show") + " echo", params).result.outcome == INVOKE_OK ? 0 : 1);
  }
  close(input[0]);
  close(output[1]);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  char buffer[64] = {};
  EXPECT_EQ(read(output[0], buffer, sizeof buffer - 1), 10);
  close(output[0]);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_STREQ(buffer, "errorhello");
}

// The caller's ignored, handled and blocked signals are none of the program's.
TEST(Start, TheProgramStartsWithDefaultSignalActionsAndNoneBlocked) {
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  struct sigaction handle {};
  handle.sa_handler = [](int) {};
  const int ignored[] = {SIGPIPE, SIGUSR1, SIGRTMIN + 5, SIGRTMAX};
  struct sigaction saved[std::size(ignored) + 1];
  for (std::size_t i = 0; i < std::size(ignored); ++i) sigaction(ignored[i], &ignore, &saved[i]);
  sigaction(SIGUSR2, &handle, &saved[std::size(ignored)]);
  sigset_t blocked;
  sigemptyset(&blocked);
  sigaddset(&blocked, SIGTERM);
  sigaddset(&blocked, SIGUSR2);
  sigset_t previous;
  pthread_sigmask(SIG_BLOCK, &blocked, &previous);

  EXPECT_EQ(shown("signals"), "");

  pthread_sigmask(SIG_SETMASK, &previous, nullptr);
  for (std::size_t i = 0; i < std::size(ignored); ++i) sigaction(ignored[i], &saved[i], nullptr);
  sigaction(SIGUSR2, &saved[std::size(ignored)], nullptr);
}

int open_descriptors() {
  int count = 0;
  DIR* directory = opendir("/proc/self/fd");
  while (readdir(directory) != nullptr) ++count;
  closedir(directory);
  return count;
}

TEST(Start, NothingIsLeftBehind) {
  const int before = open_descriptors();
  invoke_params limited = no_limits();
  limited.time_limit = 100;
  run(fixture("exit_with"), no_limits());
  run(fixture("spin"), limited);
  run(fixture("forker") + " once 60000", no_limits());
  run(fixture("crash") + " segv", no_limits());
  run("/nonexistent", no_limits());
  run(fixture("exit_with") + " 'open", no_limits());
  EXPECT_EQ(open_descriptors(), before);
  // No child of this thread is left, not even a zombie.
  errno = 0;
  EXPECT_EQ(waitpid(-1, nullptr, WNOHANG | __WALL), -1);
  EXPECT_EQ(errno, ECHILD);
}

}  // namespace
}  // namespace invoke_test
