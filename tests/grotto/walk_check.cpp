#include "walk_check.h"

#include <cstdint>
#include <vector>

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Parses "<value> <value> ... <value>\n" exactly; false on any other shape.
bool parse_step_line(const std::string& text, std::size_t at, std::vector<int>& values) {
  while (true) {
    const bool negative = at < text.size() && text[at] == '-';
    if (negative) ++at;
    if (at >= text.size() || !is_digit(text[at]) || text[at] == '0') return false;
    int value = 0;
    while (at < text.size() && is_digit(text[at])) {
      value = value * 10 + (text[at++] - '0');
      if (value > 1000) return false;
    }
    values.push_back(negative ? -value : value);
    if (at == text.size()) return false;
    if (text[at] == '\n') return at + 1 == text.size();
    if (text[at++] != ' ') return false;
  }
}

}  // namespace

testing::AssertionResult is_walk_answer(int n, const std::string& cave_out) {
  const std::uint64_t expected_count = (std::uint64_t{1} << (n + 1)) / 3;
  const std::string count_line = std::to_string(expected_count) + "\n";
  if (cave_out.compare(0, count_line.size(), count_line) != 0) {
    return testing::AssertionFailure()
           << "n = " << n << ": the first line is not " << expected_count << ", the answer begins "
           << cave_out.substr(0, 40);
  }

  std::vector<int> steps;
  steps.reserve(expected_count);
  if (!parse_step_line(cave_out, count_line.size(), steps)) {
    return testing::AssertionFailure()
           << "n = " << n << ": the second line is not values separated by single blanks and "
           << "ended by one LF (bad after " << steps.size() << " values)";
  }
  if (steps.size() != expected_count) {
    return testing::AssertionFailure()
           << "n = " << n << ": " << steps.size() << " steps, expected " << expected_count;
  }

  std::uint64_t word = 0;
  for (std::size_t position = 0; position < steps.size(); ++position) {
    const int step = steps[position];
    const int ring = step < 0 ? -step : step;
    const auto fail = [&] {
      return testing::AssertionFailure() << "n = " << n << ": step " << position + 1 << " (" << step
                                         << ") is illegal on word " << word;
    };
    if (ring < 1 || ring > n) return fail();
    const std::uint64_t bit = std::uint64_t{1} << (ring - 1);
    if (((word & bit) != 0) == (step > 0)) return fail();
    // Ring r > 1 moves only when ring r-1 is on and every ring below that is off.
    if (ring > 1 && (word & (bit - 1)) != (bit >> 1)) return fail();
    word ^= bit;
  }
  const std::uint64_t full = (std::uint64_t{1} << n) - 1;
  if (word != full) {
    return testing::AssertionFailure()
           << "n = " << n << ": the walk ends on word " << word << ", not " << full;
  }
  return testing::AssertionSuccess();
}
