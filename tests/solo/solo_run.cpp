#include "solo_run.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <stdexcept>
#include <thread>

#include "built_programs.h"

namespace {

bool is_ready(const interruption_plan& plan) {
  if (plan.ready.empty()) return true;
  struct stat file {};
  if (::stat(plan.ready.c_str(), &file) != 0) return false;
  return !plan.ready_written || file.st_size > 0;
}

}  // namespace

solo_outcome run_solo(const std::vector<std::string>& arguments, std::chrono::milliseconds limit,
                      const std::vector<std::string>& launcher, interruption_plan interruption) {
  const support::scratch_directory streams("solo-streams");
  const std::string output_path = streams / "out";
  const std::string error_path = streams / "err";
  std::vector<std::string> words = launcher;
  words.push_back(support::built_program("solo"));
  words.insert(words.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, output_path.c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, error_path.c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  // The signals that solo notes reach it with their default action, whatever
  // the test's caller left ignored.
  sigset_t defaults;
  sigemptyset(&defaults);
  for (const int signal : {SIGTERM, SIGINT, SIGHUP, SIGQUIT}) sigaddset(&defaults, signal);
  posix_spawnattr_setsigdefault(&attributes, &defaults);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGDEF);
  posix_spawnattr_setpgroup(&attributes, 0);
  pid_t pid = -1;
  const int error = posix_spawnp(&pid, argv[0], &actions, &attributes, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  if (error != 0) throw std::runtime_error("cannot start solo");

  solo_outcome outcome;
  const auto start = std::chrono::steady_clock::now();
  const auto deadline = start + limit;
  for (;;) {
    const pid_t ended = ::waitpid(pid, &outcome.status, WNOHANG);
    if (ended == pid) break;
    if (interruption.signal != 0 &&
        std::chrono::steady_clock::now() >= start + interruption.after && is_ready(interruption)) {
      ::kill(pid, interruption.signal);
      interruption.signal = 0;
    }
    if (std::chrono::steady_clock::now() > deadline) {
      ::kill(-pid, SIGKILL);
      ::waitpid(pid, &outcome.status, 0);
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ::kill(-pid, SIGKILL);  // whatever solo left in its group
  outcome.output = streams.read("out").value_or("");
  outcome.error = streams.read("err").value_or("");
  return outcome;
}
