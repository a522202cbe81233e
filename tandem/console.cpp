#include "tandem/console.h"

#include <unistd.h>

#include <cerrno>
#include <ctime>

namespace tandem {

std::atomic<std::uint32_t> console_lock{0};

namespace {
int line_descriptor = STDOUT_FILENO;
}  // namespace

void send_lines_to(int descriptor) noexcept { line_descriptor = descriptor; }

void write_whole(iovec* pieces, std::size_t count) noexcept {
  while (count > 0) {
    const ssize_t written = ::writev(line_descriptor, pieces, static_cast<int>(count));
    if (written < 0) {
      if (errno == EINTR) continue;
      return;
    }
    auto left = static_cast<std::size_t>(written);
    while (count > 0 && left >= pieces->iov_len) {
      left -= pieces->iov_len;
      ++pieces;
      --count;
    }
    if (count > 0) {
      pieces->iov_base = static_cast<char*>(pieces->iov_base) + left;
      pieces->iov_len -= left;
    }
  }
}

std::string on_one_line(std::string_view text) {
  std::string line;
  line.reserve(text.size());
  for (const char c : text) {
    if (c == '\n') {
      line += "\\n";
    } else if (c == '\r') {
      line += "\\r";
    } else {
      line += c;
    }
  }
  return line;
}

console_guard::console_guard() noexcept {
  while (console_lock.exchange(1, std::memory_order_acquire) != 0) {
    const timespec ten_milliseconds{0, 10'000'000};
    ::nanosleep(&ten_milliseconds, nullptr);
  }
}

console_guard::~console_guard() { console_lock.store(0, std::memory_order_release); }

}  // namespace tandem
