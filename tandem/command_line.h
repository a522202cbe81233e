#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "verdict/box_request.h"

namespace tandem {

// What one run of tandem is asked to do.
struct run_settings {
  bool ignore_first_chance = false;  // -Xifce: the user program's own handlers see a fault first
  std::uint32_t time_limit = 0;      // CPU time of the user program, ms; 0: none
  std::uint32_t memory_limit = 0;    // peak memory of the user program, bytes; 0: none
  std::string jury_command;          // one argument, taken whole
  std::string user_command;          // the remaining arguments joined by single spaces
  // The user program's box: --dir=PATH[:rw] (repeatable), --share-fs,
  // --require-box. Options, not variables of the environment: tandem takes
  // all of its configuration from its command line.
  verdict::box_request box;
};

// Reads a decimal integer the forgiving way: leading white space, one optional
// sign, digits up to the first other character (none: 0). Values beyond the
// 32-bit signed range are clamped to it; the signed result is returned as its
// two's complement, so -1 reads as 4294967295.
std::uint32_t read_decimal(std::string_view text);

// Milliseconds of a time-limit argument: a text ending in a lowercase "s"
// counts whole seconds (multiplied by 1000, wrapping modulo 2^32), anything
// else milliseconds.
std::uint32_t parse_time_limit(std::string_view text);

// Prints the usage text: the three lines of -Xifce, then those of the box.
void print_usage();

// The settings of the run, or nothing when the command line was answered with
// the usage text (and perhaps a line that says what was wrong: "Unknown
// option: ", a --dir without a path, --dir beside --share-fs): tandem then
// ends with exit code 0. The options stand before the time limit; every
// argument from there on is positional.
std::optional<run_settings> parse_command_line(int argc, const char* const* argv);

}  // namespace tandem
