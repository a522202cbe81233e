#include "tandem_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ptrace.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>

#include "spawned_process.h"

namespace {

using clock_type = std::chrono::steady_clock;

void close_fd(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

}  // namespace

std::string tandem_path() { return support::built_program("tandem"); }

tandem_process::tandem_process(const std::vector<std::string>& arguments,
                               const std::vector<std::string>& launcher) {
  // tandem reproduces crashes by dying of their signals: no core files.
  const rlimit no_core{0, 0};
  ::setrlimit(RLIMIT_CORE, &no_core);

  int output[2];
  int error[2];
  if (::pipe2(output, O_CLOEXEC) != 0 || ::pipe2(error, O_CLOEXEC) != 0) {
    throw std::runtime_error("pipe");
  }
  std::vector<std::string> words = launcher;
  words.push_back(tandem_path());
  words.insert(words.end(), arguments.begin(), arguments.end());
  pid_ = support::spawn_program(
      words, {support::copied(STDOUT_FILENO, output[1]), support::copied(STDERR_FILENO, error[1])},
      true);
  ::close(output[1]);
  ::close(error[1]);
  output_fd_ = output[0];
  error_fd_ = error[0];
  if (pid_ < 0) {
    close_fd(output_fd_);
    close_fd(error_fd_);
    throw std::runtime_error("posix_spawn");
  }
}

tandem_process::~tandem_process() {
  kill();
  close_fd(output_fd_);
  close_fd(error_fd_);
}

bool tandem_process::read_some(std::chrono::milliseconds limit) {
  pollfd fds[2] = {{output_fd_, POLLIN, 0}, {error_fd_, POLLIN, 0}};
  if (output_fd_ < 0 && error_fd_ < 0) return false;
  const int ready = ::poll(fds, 2, static_cast<int>(limit.count()));
  if (ready <= 0) return true;
  for (int at = 0; at < 2; ++at) {
    if (fds[at].fd < 0 || fds[at].revents == 0) continue;
    char buffer[65536];
    const ssize_t got = ::read(fds[at].fd, buffer, sizeof buffer);
    if (got > 0) {
      (at == 0 ? output_ : error_).append(buffer, static_cast<std::size_t>(got));
    } else if (got == 0 || errno != EINTR) {
      close_fd(at == 0 ? output_fd_ : error_fd_);
    }
  }
  return output_fd_ >= 0 || error_fd_ >= 0;
}

std::vector<std::string> tandem_process::lines() const {
  std::vector<std::string> complete;
  std::size_t start = 0;
  for (std::size_t end; (end = output_.find('\n', start)) != std::string::npos; start = end + 1) {
    complete.push_back(output_.substr(start, end - start));
  }
  return complete;
}

bool tandem_process::wait_for_line(const std::string& line, std::chrono::milliseconds limit) {
  const auto deadline = clock_type::now() + limit;
  for (;;) {
    for (const std::string& complete : lines()) {
      if (complete == line) return true;
    }
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - clock_type::now());
    if (left.count() <= 0 || !read_some(left)) return false;
  }
}

int tandem_process::wait_for_end(std::chrono::milliseconds limit) {
  const auto deadline = clock_type::now() + limit;
  for (;;) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - clock_type::now());
    if (left.count() <= 0) break;
    if (!read_some(left)) {
      // Both pipes are at their end: tandem has ended or is ending.
      while (!reaped_ && ::waitpid(pid_, &status_, 0) < 0 && errno == EINTR) {
      }
      reaped_ = true;
      break;
    }
  }
  kill();  // the limit ran out
  return status_;
}

void tandem_process::close_output() { close_fd(output_fd_); }

void tandem_process::kill() {
  if (reaped_ || pid_ <= 0) return;
  if (::waitpid(pid_, &status_, WNOHANG) != pid_) {
    ::kill(-pid_, SIGKILL);
    while (::waitpid(pid_, &status_, 0) < 0 && errno == EINTR) {
    }
  }
  reaped_ = true;
}

tandem_run run_tandem(const std::vector<std::string>& arguments, std::chrono::milliseconds limit,
                      const std::vector<std::string>& limits) {
  const auto start = clock_type::now();
  std::vector<std::string> launcher;
  if (!limits.empty()) {
    launcher.push_back("prlimit");
    launcher.insert(launcher.end(), limits.begin(), limits.end());
  }
  tandem_process tandem(arguments, launcher);
  tandem_run run;
  run.status = tandem.wait_for_end(limit);
  run.elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(clock_type::now() - start);
  run.lines = tandem.lines();
  run.error_output = tandem.error_output();
  return run;
}

int run_tandem_swallowing(int swallowed, const std::vector<std::string>& arguments) {
  const rlimit no_core{0, 0};
  ::setrlimit(RLIMIT_CORE, &no_core);
  std::vector<std::string> words{tandem_path()};
  words.insert(words.end(), arguments.begin(), arguments.end());
  const std::vector<char*> argv = support::argv_of(words);
  const int null_device = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
  const pid_t pid = ::fork();
  if (pid < 0) throw std::runtime_error("fork");
  if (pid == 0) {
    // Only async-signal-safe calls until the exec.
    ::dup2(null_device, STDOUT_FILENO);
    ::ptrace(PTRACE_TRACEME, 0, nullptr, nullptr);
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }
  ::close(null_device);
  // Only tandem's main thread is traced (no trace options): its own threads
  // and programs run free. Its exec stops it with SIGTRAP.
  for (;;) {
    int status = 0;
    if (::waitpid(pid, &status, 0) < 0) {
      if (errno == EINTR) continue;
      throw std::runtime_error("waitpid");
    }
    if (!WIFSTOPPED(status)) return status;
    const int signal = WSTOPSIG(status);
    const int passed = signal == swallowed || signal == SIGTRAP ? 0 : signal;
    ::ptrace(PTRACE_CONT, pid, nullptr, passed);
  }
}
