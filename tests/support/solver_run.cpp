#include "solver_run.h"

#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <string_view>
#include <system_error>
#include <vector>

#include "built_programs.h"

namespace support {
namespace {

// The environment of this process with the zero_write library preloaded.
// By its name, found in the library path: LD_PRELOAD splits its list at
// spaces, and the build may lie under a path with one.
std::vector<std::string> zero_write_environment() {
  const std::filesystem::path library = zero_write_library();
  const char* library_path = std::getenv("LD_LIBRARY_PATH");
  std::vector<std::string> environment{
      "LD_PRELOAD=" + library.filename().string(),
      "LD_LIBRARY_PATH=" + library.parent_path().string() +
          (library_path && *library_path ? std::string(":") + library_path : std::string())};
  // The address sanitizer's runtime insists on being loaded first; here it cannot be.
  const char* asan_options = std::getenv("ASAN_OPTIONS");
  environment.push_back(std::string("ASAN_OPTIONS=") + (asan_options ? asan_options : "") +
                        ":verify_asan_link_order=0");
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const std::string_view text = *entry;
    if (!text.starts_with("LD_PRELOAD=") && !text.starts_with("LD_LIBRARY_PATH=") &&
        !text.starts_with("ASAN_OPTIONS=")) {
      environment.emplace_back(text);
    }
  }
  return environment;
}

// An anonymous file that holds one stream of the program, closed when the object goes.
class captured_stream {
 public:
  explicit captured_stream(const char* name) : fd_(::memfd_create(name, MFD_CLOEXEC)) {
    if (fd_ < 0) throw std::system_error(errno, std::generic_category(), "memfd_create");
  }
  ~captured_stream() { ::close(fd_); }
  captured_stream(const captured_stream&) = delete;
  captured_stream& operator=(const captured_stream&) = delete;

  int fd() const { return fd_; }
  std::string contents() const {
    std::string text;
    char buffer[65536];
    off_t at = 0;
    for (ssize_t got; (got = ::pread(fd_, buffer, sizeof buffer, at)) != 0; at += got) {
      if (got < 0) {
        if (errno == EINTR) continue;
        break;
      }
      text.append(buffer, static_cast<std::size_t>(got));
    }
    return text;
  }

 private:
  int fd_;
};

rlimit current(int resource) {
  rlimit limit{};
  ::getrlimit(resource, &limit);
  return limit;
}

}  // namespace

int solver_run::exit_code() const {
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

bool solver_run::exited() const { return WIFEXITED(status); }

solver_run run_solver(const std::string& program, const std::filesystem::path& directory,
                      const solver_conditions& conditions) {
  const std::string working = directory.string();
  const captured_stream output("solver-output");
  const captured_stream error("solver-error");

  // Everything the child needs is made here: after the fork only
  // async-signal-safe calls.
  rlimit stack = current(RLIMIT_STACK);
  if (conditions.stack_limit) stack.rlim_cur = *conditions.stack_limit;
  rlimit address_space = current(RLIMIT_AS);
  if (conditions.address_space_limit) address_space.rlim_cur = *conditions.address_space_limit;
  rlimit cpu = current(RLIMIT_CPU);
  cpu.rlim_cur = std::min(cpu.rlim_cur, conditions.cpu_seconds);
  std::vector<std::string> environment;
  std::vector<char*> envp;
  if (conditions.writes_make_no_progress) {
    environment = zero_write_environment();
    for (std::string& entry : environment) envp.push_back(entry.data());
    envp.push_back(nullptr);
  }
  char* const argv[] = {const_cast<char*>(program.c_str()), nullptr};

  const pid_t child = ::fork();
  if (child < 0) throw std::system_error(errno, std::generic_category(), "fork");
  if (child == 0) {
    if (::chdir(working.c_str()) != 0 || ::dup2(output.fd(), STDOUT_FILENO) < 0 ||
        ::dup2(error.fd(), STDERR_FILENO) < 0 || ::setrlimit(RLIMIT_STACK, &stack) != 0 ||
        ::setrlimit(RLIMIT_AS, &address_space) != 0 || ::setrlimit(RLIMIT_CPU, &cpu) != 0) {
      ::_exit(126);
    }
    ::execve(program.c_str(), argv, envp.empty() ? environ : envp.data());
    ::_exit(127);
  }
  solver_run run;
  while (::waitpid(child, &run.status, 0) < 0) {
    if (errno != EINTR) throw std::system_error(errno, std::generic_category(), "waitpid");
  }
  run.output = output.contents();
  run.error_output = error.contents();
  return run;
}

}  // namespace support
