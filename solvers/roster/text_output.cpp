#include "text_output.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace roster {
namespace {

// Writes all of `size` bytes; returns 0 or the errno value of the failure. A write that returns 0
// has written nothing and would do the same again: it fails with EIO rather than being retried for
// ever.
int write_all(int descriptor, const char* data, std::size_t size) {
  while (size > 0) {
    ssize_t written = ::write(descriptor, data, size);
    if (written < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    if (written == 0) return EIO;
    data += written;
    size -= static_cast<std::size_t>(written);
  }
  return 0;
}

}  // namespace

TextOutput::~TextOutput() {
  if (descriptor_ >= 0) ::close(descriptor_);
}

void TextOutput::create(const char* path) {
  descriptor_ = ::open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (descriptor_ < 0) fail(errno);
}

void TextOutput::fail(int code) {
  if (error_ == 0) error_ = code;
}

void TextOutput::flush() {
  if (used_ == 0 || descriptor_ < 0) return;
  int result = write_all(descriptor_, buffer_.data(), used_);
  // Text that could not be written is dropped, as it would be by any retry.
  used_ = 0;
  if (result != 0) fail(result);
}

void TextOutput::write_text(std::string_view text) {
  for (char c : text) {
    if (used_ == buffer_.size()) flush();
    buffer_[used_++] = c;
  }
}

void TextOutput::write_number(std::int32_t value) {
  // The magnitude in unsigned, where the most negative value has one too.
  auto magnitude = static_cast<std::uint32_t>(value);
  if (value < 0) magnitude = 0u - magnitude;
  std::array<char, 11> digits;
  std::size_t start = digits.size();
  do {
    digits[--start] = static_cast<char>('0' + magnitude % 10);
    magnitude /= 10;
  } while (magnitude != 0);
  if (value < 0) digits[--start] = '-';
  write_text(std::string_view(digits.data() + start, digits.size() - start));
}

void TextOutput::close() {
  if (descriptor_ < 0) return;
  flush();
  // Linux releases the descriptor even when close reports an error, so it is never retried.
  int result = ::close(descriptor_);
  descriptor_ = -1;
  if (result != 0) fail(errno);
}

void TextOutput::flush_before_stop() {
  if (used_ == 0 || descriptor_ < 0) return;
  write_all(descriptor_, buffer_.data(), used_);
  used_ = 0;
}

}  // namespace roster
