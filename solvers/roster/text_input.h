#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace roster {

// A text file opened for reading numbers. Failures do not stop anything here: the first one is
// kept as a pending error code (an errno value, or 106 for an invalid number) for the caller to
// check after each step; later reads still run but never replace it.
class TextInput {
 public:
  // The error code of a run of characters that is not a number.
  static constexpr int invalid_number = 106;

  TextInput() = default;
  TextInput(const TextInput&) = delete;
  TextInput& operator=(const TextInput&) = delete;
  ~TextInput();

  // Opens `path` for reading; a failure leaves errno as the pending error.
  void open(const char* path);
  // Reads from an already open descriptor, which this object then owns.
  void adopt(int descriptor);

  // Skips the characters with codes 0 to 32, then reads the run of characters above 32 that
  // follows (at most max_number_length of them) as one number. The end of the file, or a byte 26
  // before it, reads as 0 without error.
  std::int32_t read_number();

  // True once the end of the input has been met: every further read gives 0 without error.
  bool exhausted() const { return ended_; }

  // Closes the file; a failure leaves errno as the pending error.
  void close();

  int error() const { return error_; }

 private:
  static constexpr int end_of_input = -1;
  static constexpr unsigned char end_of_file_mark = 26;

  // The next byte without taking it, or end_of_input.
  int peek();
  void fail(int code);

  int descriptor_ = -1;
  int error_ = 0;
  bool ended_ = false;
  std::size_t position_ = 0;
  std::size_t filled_ = 0;
  std::array<unsigned char, 65536> buffer_{};
};

}  // namespace roster
