#include "process_census.h"

#include <dirent.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <thread>

namespace support {

std::string unique_token(std::string_view what) {
  static std::atomic<int> serial{0};
  return "token-" + std::string(what) + "-" + std::to_string(getpid()) + "-" +
         std::to_string(serial++);
}

int processes_with_argument(std::string_view token) {
  int count = 0;
  DIR* proc = opendir("/proc");
  if (proc == nullptr) return 0;
  while (const dirent* entry = readdir(proc)) {
    if (!std::isdigit(static_cast<unsigned char>(entry->d_name[0]))) continue;
    std::ifstream file(std::string("/proc/") + entry->d_name + "/cmdline", std::ios::binary);
    const std::string arguments(std::istreambuf_iterator<char>(file), {});
    std::size_t start = 0;
    while (start < arguments.size()) {
      std::size_t end = arguments.find('\0', start);
      if (end == std::string::npos) end = arguments.size();
      if (std::string_view(arguments).substr(start, end - start) == token) {
        ++count;
        break;
      }
      start = end + 1;
    }
  }
  closedir(proc);
  return count;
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
