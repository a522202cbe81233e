#pragma once

#include <cstdint>

// The outcome of reading the integer that an input file begins with.
enum class NumberStatus {
  ok,
  read_failed,   // the file could not be read; `error` holds errno
  not_a_number,  // after white space there is no optional sign followed by a digit
  out_of_range,  // the digits do not fit in a signed 64-bit integer
};

struct LeadingNumber {
  NumberStatus status;
  std::int64_t value;
  int error;
};

// Reads a signed decimal integer from the start of the file open on `fd`, the way
// formatted extraction does: white space is skipped, then an optional '+' or '-' and
// decimal digits are taken. Whatever follows the digits is ignored.
LeadingNumber read_leading_number(int fd);
