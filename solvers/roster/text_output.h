#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace roster {

// A text file created for writing. Text collects in a buffer and reaches the file when the buffer
// fills or the file is closed. As with TextInput, the first failure is kept as a pending errno
// value for the caller to check.
class TextOutput {
 public:
  TextOutput() = default;
  TextOutput(const TextOutput&) = delete;
  TextOutput& operator=(const TextOutput&) = delete;
  ~TextOutput();

  // Creates `path`, or truncates it when it exists.
  void create(const char* path);

  void write_text(std::string_view text);
  // Decimal, with a leading '-' when negative and no padding.
  void write_number(std::int32_t value);

  // Writes the buffered text to the file and closes it.
  void close();

  // Writes whatever text is buffered, ignoring any failure: the last service to the file before
  // the program stops on an error.
  void flush_before_stop();

  int error() const { return error_; }

 private:
  void flush();
  void fail(int code);

  int descriptor_ = -1;
  int error_ = 0;
  std::size_t used_ = 0;
  std::array<char, 128> buffer_{};
};

}  // namespace roster
