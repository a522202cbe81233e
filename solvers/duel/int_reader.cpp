/*
 * Fills the buffer that the header's inline read() scans, cutting the input at a Ctrl-Z byte and
 * placing the sentinel after the last usable byte of each chunk.
 */
#include "int_reader.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace duel {

namespace {
constexpr unsigned char kEndOfFileMark = 26;  // Ctrl-Z
constexpr unsigned char kSentinel = 0;
}  // namespace

// A chunk size of 0 is raised to 1, because a zero-byte read returns 0 and would pass for the end
// of input.
IntReader::IntReader(int fd, std::size_t chunk_size)
    : fd_(fd), chunk_size_(chunk_size == 0 ? 1 : chunk_size), buffer_(chunk_size_ + 1, kSentinel) {
  exhausted_ = fd_ < 0;
}

bool IntReader::refill() {
  pos_ = 0;
  end_ = 0;
  buffer_[0] = kSentinel;
  while (!exhausted_) {
    const ssize_t got = ::read(fd_, buffer_.data(), chunk_size_);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) {
      // A read error ends the input just as the end of the file does.
      exhausted_ = true;
      break;
    }
    end_ = static_cast<std::size_t>(got);
    if (const void* mark = std::memchr(buffer_.data(), kEndOfFileMark, end_)) {
      end_ = static_cast<std::size_t>(static_cast<const unsigned char*>(mark) - buffer_.data());
      exhausted_ = true;
    }
    buffer_[end_] = kSentinel;
    fetched_ += end_;
    if (end_ != 0) return true;
  }
  return false;
}

}  // namespace duel
