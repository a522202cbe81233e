#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "invoke/invoke.h"

namespace tandem {

// `value` in fixed notation with `precision` decimals, padded with spaces on
// the left to at least `width` characters, like printf's "%<width>.<precision>f"
// except in the rounding: the exact value of `value` is rounded half away from
// zero (0.125 gives 0.13, where printf would round the tie to even).
std::string format_fixed(float value, int width, int precision);

// A millisecond count as seconds with two decimals, through a single-precision
// quotient: 1234 gives "1.23", 4294967295 gives "4294967.50".
std::string seconds_text(std::uint32_t milliseconds);

// The name of an exception code: the name of a known processor exception or
// of a signal without one, else "Unknown exception: " and the code in
// lowercase hexadecimal.
std::string exception_description(std::uint32_t code);

// The report line that names an exception code: its description, indented.
std::string exception_line(std::uint32_t code);

// The text that a failed run left, or "no reason given" when it left none.
std::string text_or_reason(const char* text);

// The lines that tell what happened to the user program.
void print_report(const invoke_result& result, const invoke_params& params);

}  // namespace tandem
