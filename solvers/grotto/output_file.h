#pragma once

#include <charconv>
#include <cstddef>
#include <cstdint>

// A file written through one buffer that lives inside the object (256 KiB: keep the
// object off small stacks). Writes are checked: after the first failure nothing more
// is written and `error()` holds the errno, so a full disk is reported, not hidden. A
// write that returns 0 has written nothing and fails with EIO rather than being
// retried for ever.
class OutputFile {
 public:
  OutputFile() = default;
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;
  ~OutputFile();

  // Creates the file, or empties it when it exists. False with errno set on failure.
  bool create(const char* path);

  // Writes one line holding the given values in decimal, separated by single blanks,
  // and flushes it. `value_at(j)` gives value j for j = 1 ... count (count >= 1).
  template <typename ValueAt>
  bool write_line(std::int64_t count, ValueAt value_at);

  // Flushes what is buffered and closes the file. False when anything failed.
  bool close();

  int error() const { return error_; }

 private:
  static constexpr std::size_t kCapacity = std::size_t{1} << 18;
  // "-9223372036854775808" and its separating blank.
  static constexpr std::size_t kLongestValue = 21;

  static char* append_decimal(char* out, std::int64_t value);
  bool flush_to(const char* end);

  int fd_ = -1;
  int error_ = 0;
  char buffer_[kCapacity];
};

inline char* OutputFile::append_decimal(char* out, std::int64_t value) {
  if (value < 0) *out++ = '-';
  const std::uint64_t magnitude =
      value < 0 ? 0 - static_cast<std::uint64_t>(value) : static_cast<std::uint64_t>(value);
  // The walk's values are bit numbers: one or two digits take the short roads.
  if (magnitude < 10) {
    *out++ = static_cast<char>('0' + magnitude);
    return out;
  }
  if (magnitude < 100) {
    out[0] = static_cast<char>('0' + magnitude / 10);
    out[1] = static_cast<char>('0' + magnitude % 10);
    return out + 2;
  }
  return std::to_chars(out, out + 20, magnitude).ptr;
}

template <typename ValueAt>
bool OutputFile::write_line(std::int64_t count, ValueAt value_at) {
  // A local cursor: stores through a char pointer could alias a member, which would
  // make the compiler reload a member cursor after every character.
  char* out = buffer_;
  char* const refill_mark = buffer_ + kCapacity - kLongestValue - 1;
  out = append_decimal(out, value_at(1));
  for (std::int64_t j = 2; j <= count; ++j) {
    if (out > refill_mark) {
      if (!flush_to(out)) return false;
      out = buffer_;
    }
    *out++ = ' ';
    out = append_decimal(out, value_at(j));
  }
  *out++ = '\n';
  return flush_to(out);
}
