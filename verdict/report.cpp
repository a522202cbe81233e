#include "verdict/report.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdio>

#include "command/console.h"

namespace verdict {

using command::print_line;

namespace {

// A float widened to double is a multiple of 2^-149, so its decimal expansion
// ends within 149 fraction digits: printing that many is exact, not rounded.
constexpr int exact_fraction_digits = 149;

// Adds one unit in the last place of a string of decimal digits (and at most
// one point), carrying to the left and growing by a leading 1 when needed.
void round_up_digits(std::string& digits) {
  for (std::size_t at = digits.size(); at-- > 0;) {
    if (digits[at] == '.') continue;
    if (digits[at] != '9') {
      ++digits[at];
      return;
    }
    digits[at] = '0';
  }
  digits.insert(digits.begin(), '1');
}

// " of <limit>" when there is a limit.
std::string of_seconds(std::uint32_t limit) {
  return limit != 0 ? " of " + seconds_text(limit) : std::string();
}
std::string of_bytes(std::uint32_t limit) {
  return limit != 0 ? " of " + std::to_string(limit) : std::string();
}

}  // namespace

std::string format_fixed(float value, int width, int precision) {
  precision = std::clamp(precision, 0, exact_fraction_digits);
  const double wide = value;
  if (!std::isfinite(wide)) {
    std::array<char, 16> special{};
    std::snprintf(special.data(), special.size(), "%*f", width, wide);
    return special.data();
  }
  // The exact expansion of the magnitude, then cut after `precision`
  // decimals: the first dropped digit alone says whether the rest is at least
  // half a unit, and half or more rounds away from zero.
  std::array<char, 48 + exact_fraction_digits> exact{};
  std::snprintf(exact.data(), exact.size(), "%.*f", exact_fraction_digits, std::fabs(wide));
  std::string digits = exact.data();
  const std::size_t point = digits.find('.');
  const std::size_t cut = precision == 0 ? point : point + 1 + static_cast<std::size_t>(precision);
  const bool round_up = digits[point + 1 + static_cast<std::size_t>(precision)] >= '5';
  digits.resize(cut);
  if (round_up) round_up_digits(digits);
  if (std::signbit(wide)) digits.insert(digits.begin(), '-');
  if (width > 0 && digits.size() < static_cast<std::size_t>(width)) {
    digits.insert(digits.begin(), static_cast<std::size_t>(width) - digits.size(), ' ');
  }
  return digits;
}

std::string seconds_text(std::uint32_t milliseconds) {
  return format_fixed(static_cast<float>(milliseconds / 1000.0), 0, 2);
}

std::string hexadecimal_text(std::uint32_t value) {
  std::array<char, 8> digits{};
  const auto end = std::to_chars(digits.data(), digits.data() + digits.size(), value, 16).ptr;
  return std::string(digits.data(), end);
}

std::string exception_description(std::uint32_t code) {
  // Signals without a processor exception of their own (SIGABRT, a SIGKILL
  // from outside, ...) have codes of their own range and go by their names.
  if (const char* name = invoke_exception_name(code); name != nullptr) return name;
  return "Unknown exception: " + hexadecimal_text(code);
}

std::string exception_line(std::uint32_t code) { return "  " + exception_description(code); }

std::string text_or_reason(const char* text) { return text != nullptr ? text : "no reason given"; }

void print_exit_code(std::uint32_t exit_code) {
  print_line("  exit code:     ", std::to_string(exit_code));
}

void print_figures(const invoke_result& result, const figure_limits& limits) {
  print_line("  time consumed: ", seconds_text(result.cpu_time), of_seconds(limits.time_limit),
             " sec");
  print_line("  time passed:   ", seconds_text(result.wall_time), of_seconds(limits.wall_limit),
             " sec");
  print_line("  peak memory:   ", std::to_string(result.peak_memory), of_bytes(limits.memory_limit),
             " bytes");
}

void print_time_limit(std::uint32_t time_limit) {
  print_line("Time limit exceeded");
  print_line("Program failed to terminate within ", seconds_text(time_limit), " sec");
}

void print_memory_limit(std::uint32_t memory_limit) {
  print_line("Memory limit exceeded");
  print_line("Program tried to allocate more than ", std::to_string(memory_limit), " bytes");
}

void print_idleness_limit(double utilization, std::uint32_t idleness_limit) {
  print_line("Idleness limit exceeded");
  print_line("Program utilized less than ",
             format_fixed(static_cast<float>(utilization * 100), 0, 2),
             "% of processor time for more than ", seconds_text(idleness_limit), " sec");
}

void print_crash(std::uint32_t exception_code) {
  print_line("Crash");
  print_line(exception_line(exception_code));
}

std::string_view reproduction_line(std::int32_t outcome) {
  switch (outcome) {
    case INVOKE_TIME_LIMIT:
      return "Simulating time limit";
    case INVOKE_MEMORY_LIMIT:
      return "Simulating memory limit";
    case INVOKE_IDLENESS_LIMIT:
      return "Simulating idleness limit";
    case INVOKE_CRASH:
      return "Throwing exception down";
    default:
      return {};
  }
}

}  // namespace verdict
