#include "spawned_run.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include "spawned_process.h"

namespace support {

spawned_run spawn_and_wait(const std::vector<std::string>& words) {
  spawned_run result;
  const auto start = std::chrono::steady_clock::now();
  const pid_t pid = spawn_program(words, {opened(STDOUT_FILENO, "/dev/null", O_WRONLY)}, false);
  if (pid < 0) {
    result.status = -1;
    return result;
  }
  rusage usage{};
  wait4(pid, &result.status, 0, &usage);
  result.end = std::chrono::steady_clock::now();
  result.wall_seconds = std::chrono::duration<double>(result.end - start).count();
  const auto seconds = [](const timeval& time) { return time.tv_sec + time.tv_usec / 1e6; };
  result.cpu_seconds = seconds(usage.ru_utime) + seconds(usage.ru_stime);
  return result;
}

}  // namespace support
