/*
 * Cuts the byte stream into runs for parse_number. read_number inspects each byte through peek,
 * which refills the buffer once position_ reaches filled_, and consumes it by advancing position_
 * itself. End of file, a failed read and the mark byte all set ended_, so only error() tells a
 * failure apart.
 */
#include "text_input.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <string_view>

#include "number_text.h"

namespace roster {

TextInput::~TextInput() {
  if (descriptor_ >= 0) ::close(descriptor_);
}

void TextInput::open(const char* path) {
  descriptor_ = ::open(path, O_RDONLY | O_CLOEXEC);
  if (descriptor_ < 0) fail(errno);
}

void TextInput::adopt(int descriptor) { descriptor_ = descriptor; }

void TextInput::fail(int code) {
  if (error_ == 0) error_ = code;
}

int TextInput::peek() {
  if (position_ == filled_) {
    if (ended_ || descriptor_ < 0) return end_of_input;
    ssize_t got;
    do {
      got = ::read(descriptor_, buffer_.data(), buffer_.size());
    } while (got < 0 && errno == EINTR);
    if (got < 0) fail(errno);
    if (got <= 0) {
      // Set after a failed read too, so a loop that tests exhausted() ends and the descriptor is
      // not read again.
      ended_ = true;
      return end_of_input;
    }
    position_ = 0;
    filled_ = static_cast<std::size_t>(got);
  }
  // The mark is never taken, so every later read meets it again.
  if (buffer_[position_] == end_of_file_mark) {
    ended_ = true;
    return end_of_input;
  }
  return buffer_[position_];
}

std::int32_t TextInput::read_number() {
  int c = peek();
  while (c != end_of_input && c <= ' ') {
    ++position_;
    c = peek();
  }
  if (c == end_of_input) return 0;

  std::array<char, max_number_length> run;
  std::size_t length = 0;
  // Of 40 characters in a row, 32 are parsed now; the other 8 stay unconsumed for the next call.
  while (length < run.size() && c != end_of_input && c > ' ') {
    run[length++] = static_cast<char>(c);
    ++position_;
    c = peek();
  }
  auto value = parse_number(std::string_view(run.data(), length));
  if (!value) {
    fail(invalid_number);
    return 0;
  }
  return *value;
}

void TextInput::close() {
  if (descriptor_ < 0) return;
  // Linux releases the descriptor even when close reports an error, so it is never retried.
  int result = ::close(descriptor_);
  descriptor_ = -1;
  if (result != 0) fail(errno);
}

}  // namespace roster
