#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "invoke/invoke.h"

namespace verdict {

// `value` in fixed notation with `precision` decimals, padded with spaces on
// the left to at least `width` characters, like printf's "%<width>.<precision>f"
// except in the rounding: the exact value of `value` is rounded half away from
// zero (0.125 gives 0.13, where printf would round the tie to even).
std::string format_fixed(float value, int width, int precision);

// A millisecond count as seconds with two decimals, through a single-precision
// quotient: 1234 gives "1.23", 4294967295 gives "4294967.50".
std::string seconds_text(std::uint32_t milliseconds);

// `value` in lowercase hexadecimal, without a prefix or leading zeros.
std::string hexadecimal_text(std::uint32_t value);

// The name of an exception code: the name of a known processor exception or
// of a signal without one, else "Unknown exception: " and the code in
// lowercase hexadecimal.
std::string exception_description(std::uint32_t code);

// The report line that names an exception code: its description, indented.
std::string exception_line(std::uint32_t code);

// The text that a failed run left, or "no reason given" when it left none.
std::string text_or_reason(const char* text);

// The lines of a report that both commands write alike, each with its line
// end, through print_line.

// "  exit code:     <code>".
void print_exit_code(std::uint32_t exit_code);

// The limits that the figure lines name; 0: none, and the figure stands alone.
struct figure_limits {
  std::uint32_t time_limit = 0;    // ms of CPU time
  std::uint32_t wall_limit = 0;    // ms
  std::uint32_t memory_limit = 0;  // bytes
};

// The figures of a run, "  time consumed: ", "  time passed:   " and
// "  peak memory:   ", each with " of <limit>" when there is one.
void print_figures(const invoke_result& result, const figure_limits& limits);

// The two lines of each limit and of a crash: what happened, then what the
// program did ("Time limit exceeded", "Program failed to terminate within
// 2.00 sec").
void print_time_limit(std::uint32_t time_limit);
void print_memory_limit(std::uint32_t memory_limit);
void print_idleness_limit(double utilization, std::uint32_t idleness_limit);
void print_crash(std::uint32_t exception_code);

// The line that announces reproduce_verdict's end for the engine's `outcome`
// ("Simulating time limit", "Throwing exception down"); empty for an outcome
// that ends with an exit code.
std::string_view reproduction_line(std::int32_t outcome);

}  // namespace verdict
