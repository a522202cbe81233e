#include "input_number.h"

#include <unistd.h>

#include <cerrno>
#include <cstddef>

namespace {

constexpr int kEnd = -1;

// Hands out the bytes of a file one at a time from a small buffer on the stack.
class ByteReader {
 public:
  explicit ByteReader(int fd) : fd_(fd) {}

  // The next byte, or kEnd at the end of the file or after a read error.
  int next() {
    if (position_ == length_ && !refill()) return kEnd;
    return static_cast<unsigned char>(buffer_[position_++]);
  }

  int error() const { return error_; }

 private:
  bool refill() {
    if (error_ != 0) return false;
    ssize_t count;
    do {
      count = ::read(fd_, buffer_, sizeof buffer_);
    } while (count < 0 && errno == EINTR);
    if (count < 0) error_ = errno;
    if (count <= 0) return false;
    position_ = 0;
    length_ = static_cast<std::size_t>(count);
    return true;
  }

  int fd_;
  int error_ = 0;
  std::size_t position_ = 0;
  std::size_t length_ = 0;
  char buffer_[4096];
};

// White space as the "C" locale classifies it.
bool is_space(int byte) {
  return byte == ' ' || byte == '\t' || byte == '\n' || byte == '\v' || byte == '\f' ||
         byte == '\r';
}

bool is_digit(int byte) { return byte >= '0' && byte <= '9'; }

}  // namespace

LeadingNumber read_leading_number(int fd) {
  ByteReader reader(fd);
  int byte = reader.next();
  while (is_space(byte)) byte = reader.next();

  const bool negative = byte == '-';
  if (byte == '-' || byte == '+') byte = reader.next();

  if (!is_digit(byte)) {
    if (reader.error() != 0) return {NumberStatus::read_failed, 0, reader.error()};
    return {NumberStatus::not_a_number, 0, 0};
  }

  // The magnitude may reach 2^63 for a negative number, one more than the largest positive.
  const std::uint64_t limit = negative ? std::uint64_t{1} << 63 : (std::uint64_t{1} << 63) - 1;
  std::uint64_t magnitude = 0;
  for (; is_digit(byte); byte = reader.next()) {
    const auto digit = static_cast<std::uint64_t>(byte - '0');
    if (magnitude > (limit - digit) / 10) return {NumberStatus::out_of_range, 0, 0};
    magnitude = magnitude * 10 + digit;
  }
  if (reader.error() != 0) return {NumberStatus::read_failed, 0, reader.error()};

  const std::int64_t value =
      negative ? static_cast<std::int64_t>(0 - magnitude) : static_cast<std::int64_t>(magnitude);
  return {NumberStatus::ok, value, 0};
}
