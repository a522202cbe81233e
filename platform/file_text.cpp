#include "platform/file_text.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "base/unique_fd.h"

namespace platform {

std::optional<std::string> read_file(const std::string& path) {
  const base::unique_fd file(open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!file) return std::nullopt;
  std::string text;
  char chunk[4096];
  for (;;) {
    const ssize_t got = ::read(file.get(), chunk, sizeof chunk);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return std::nullopt;
    if (got == 0) return text;
    text.append(chunk, static_cast<std::size_t>(got));
  }
}

std::optional<std::string_view> reread_file(int fd, std::string& buffer) {
  if (buffer.empty()) buffer.resize(4096);
  for (;;) {
    const ssize_t length = pread(fd, buffer.data(), buffer.size(), 0);
    if (length < 0 && errno == EINTR) continue;
    if (length < 0) return std::nullopt;
    // As long as the buffer: there may be more, so the whole is read again.
    if (static_cast<std::size_t>(length) == buffer.size()) {
      buffer.resize(buffer.size() * 2);
      continue;
    }
    return std::string_view(buffer.data(), static_cast<std::size_t>(length));
  }
}

}  // namespace platform
