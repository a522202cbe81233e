#include "command/console.h"

#include <unistd.h>

#include <cerrno>

namespace command {

namespace {
int lines_to = STDOUT_FILENO;
}  // namespace

bool write_all(int fd, iovec* pieces, std::size_t count) noexcept {
  for (;;) {
    while (count > 0 && pieces->iov_len == 0) {
      ++pieces;
      --count;
    }
    if (count == 0) return true;
    const ssize_t written = ::writev(fd, pieces, static_cast<int>(count));
    if (written < 0) {
      if (errno == EINTR) continue;
      return false;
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

bool write_all(int fd, std::string_view text) noexcept {
  iovec piece{const_cast<char*>(text.data()), text.size()};
  return write_all(fd, &piece, 1);
}

void send_lines_to(int descriptor) noexcept { lines_to = descriptor; }

int line_descriptor() noexcept { return lines_to; }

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

}  // namespace command
