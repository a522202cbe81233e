#include "process_census.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <chrono>
#include <cstdlib>
#include <thread>
#include <vector>

namespace support {

std::string unique_token(std::string_view what) {
  static std::atomic<int> serial{0};
  return "token-" + std::string(what) + "-" + std::to_string(getpid()) + "-" +
         std::to_string(serial++);
}

namespace {

std::string command_line(const char* pid) {
  std::string arguments;
  const int fd = open((std::string("/proc/") + pid + "/cmdline").c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return arguments;
  char buffer[4096];
  for (ssize_t got; (got = read(fd, buffer, sizeof buffer)) > 0;) arguments.append(buffer, got);
  close(fd);
  return arguments;
}

}  // namespace

std::vector<pid_t> processes_holding(std::string_view token) {
  std::vector<pid_t> holders;
  DIR* proc = opendir("/proc");
  if (proc == nullptr) return holders;
  while (const dirent* entry = readdir(proc)) {
    if (!std::isdigit(static_cast<unsigned char>(entry->d_name[0]))) continue;
    // Read with the system's calls: a process that ends meanwhile makes the
    // read fail (ESRCH), which a stream would throw for.
    const std::string arguments = command_line(entry->d_name);
    std::size_t start = 0;
    while (start < arguments.size()) {
      std::size_t end = arguments.find('\0', start);
      if (end == std::string::npos) end = arguments.size();
      if (std::string_view(arguments).substr(start, end - start) == token) {
        holders.push_back(static_cast<pid_t>(std::atoi(entry->d_name)));
        break;
      }
      start = end + 1;
    }
  }
  closedir(proc);
  return holders;
}

process_state state_of(pid_t pid) {
  process_state found;
  const int fd = open(("/proc/" + std::to_string(pid) + "/stat").c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return found;
  char text[1024];
  const ssize_t length = read(fd, text, sizeof text - 1);
  close(fd);
  if (length <= 0) return found;
  // After the command's closing parenthesis: " S ppid ...".
  const std::string_view stat(text, static_cast<std::size_t>(length));
  const std::size_t close_paren = stat.rfind(')');
  if (close_paren == std::string_view::npos || close_paren + 4 > stat.size()) return found;
  found.state = stat[close_paren + 2];
  found.parent = static_cast<pid_t>(std::atoi(std::string(stat.substr(close_paren + 4)).c_str()));
  return found;
}

int processes_with_argument(std::string_view token) {
  return static_cast<int>(processes_holding(token).size());
}

void kill_processes_with_argument(std::string_view token) {
  for (const pid_t pid : processes_holding(token)) kill(pid, SIGKILL);
}

int processes_left_with_argument(std::string_view token, int patience_ms) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(patience_ms);
  for (;;) {
    const int left = processes_with_argument(token);
    if (left == 0 || std::chrono::steady_clock::now() >= until) return left;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

}  // namespace support
