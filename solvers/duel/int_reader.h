#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace duel {

// Reads signed decimal integers from a file descriptor with exactly the effect
// of glibc's fscanf(file, "%d", &value) on every call, but from a large buffer
// of its own instead of a FILE's locked one-character reads:
//
//  - white space (space, \t, \n, \v, \f, \r) is skipped, then one optional '+'
//    or '-', then as many ASCII digits as follow;
//  - when no digit follows, the read fails and the variable keeps its value.
//    The offending character stays unread, so the next read fails at the same
//    place; a sign before it is consumed for good, since the C library can put
//    back only one character (after "- 5" the next read gives 5);
//  - the end of input makes every read fail;
//  - a byte 26 (Ctrl-Z) ends the input, as it does for a file read in text
//    mode on the platform this program was first written for;
//  - a number outside the 32-bit range gets what glibc stores: the value
//    clamped to the 64-bit range (as strtol on LP64 does) and then cut to its
//    low 32 bits, so 4294967297 reads as 1 and 99999999999999999999 as -1.
//
// Several conversions in one format ("%d%d") stop at the first failure; the
// caller gets that by chaining reads with &&.
class IntReader {
 public:
  static constexpr std::size_t kDefaultChunk = std::size_t{1} << 16;

  // A negative descriptor is an input that could not be opened: every read fails.
  explicit IntReader(int fd, std::size_t chunk_size = kDefaultChunk);

  // One "%d" conversion. Returns false, leaving `value` as it was, when it fails.
  bool read(std::int32_t& value);

  // True when the last read failed without consuming anything but white space:
  // every later read fails at the same place and changes nothing.
  bool stuck() const { return stuck_; }

  // Bytes of input consumed by the conversions so far.
  std::uint64_t bytes_consumed() const { return fetched_ - (end_ - pos_); }

 private:
  // Replaces the (fully consumed) buffer with the next chunk of input.
  // Returns false at the end of input, leaving an empty buffer.
  bool refill();

  int fd_;
  std::size_t chunk_size_;
  // The chunk followed by one sentinel byte (0, neither white space nor a
  // digit), so the scanning loops need no bounds test until they meet it.
  std::vector<unsigned char> buffer_;
  std::size_t pos_ = 0;
  std::size_t end_ = 0;
  std::uint64_t fetched_ = 0;  // input bytes placed in the buffer so far
  bool exhausted_ = false;
  bool stuck_ = false;
};

namespace detail {

inline bool is_space(unsigned c) { return c == ' ' || c - '\t' <= unsigned{'\r' - '\t'}; }

// What glibc stores into an int for a number of this sign and magnitude:
// strtol's result clamped to the 64-bit range, cut to its low 32 bits.
inline std::int32_t to_int32(bool negative, std::uint64_t magnitude) {
  constexpr std::uint64_t kLongMaxMagnitude = std::uint64_t{1} << 63;  // of LONG_MIN
  std::uint64_t bits;
  if (negative) {
    bits = magnitude >= kLongMaxMagnitude ? kLongMaxMagnitude : 0 - magnitude;
  } else {
    bits = magnitude >= kLongMaxMagnitude ? kLongMaxMagnitude - 1 : magnitude;
  }
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(bits));
}

}  // namespace detail

inline bool IntReader::read(std::int32_t& value) {
  unsigned c;
  for (;;) {
    c = buffer_[pos_];
    if (detail::is_space(c)) {
      ++pos_;
      continue;
    }
    if (pos_ == end_ && refill()) continue;
    break;
  }
  bool negative = false;
  bool had_sign = false;
  if (pos_ != end_ && (c == '-' || c == '+')) {
    negative = c == '-';
    had_sign = true;
    ++pos_;
    if (pos_ == end_) refill();
  }
  if (static_cast<unsigned>(buffer_[pos_] - '0') > 9) {
    stuck_ = !had_sign;
    return false;
  }

  // Past this many the magnitude only matters as "beyond the 64-bit range".
  constexpr std::uint64_t kSaturationLimit = (UINT64_MAX - 9) / 10;
  std::uint64_t magnitude = 0;
  for (;;) {
    const unsigned digit = static_cast<unsigned>(buffer_[pos_] - '0');
    if (digit <= 9) {
      magnitude = magnitude > kSaturationLimit ? UINT64_MAX : magnitude * 10 + digit;
      ++pos_;
      continue;
    }
    if (pos_ == end_ && refill()) continue;
    break;
  }
  value = detail::to_int32(negative, magnitude);
  stuck_ = false;
  return true;
}

}  // namespace duel
