/*
 * Turns one number's text into a 32-bit value, with nullopt as the sole sign of failure.
 * parse_number strips one sign, then the prefix test picks the hexadecimal or the decimal parser,
 * which must accept every remaining character. The sign is applied last, to a bit pattern or to a
 * magnitude whose limit already depends on it.
 */
#include "number_text.h"

#include "wrapping.h"

namespace roster {
namespace {

int hex_digit_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Hexadecimal digits as a 32-bit pattern; leading zeros are allowed, significant bits beyond 32
// are not.
std::optional<std::uint32_t> parse_hex_pattern(std::string_view digits) {
  if (digits.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (char c : digits) {
    int digit = hex_digit_value(c);
    if (digit < 0) return std::nullopt;
    value = value * 16 + static_cast<std::uint64_t>(digit);
    // Checking after each digit keeps value below 2^32 before the next multiplication, so the
    // 64-bit arithmetic cannot wrap however long the text is.
    if (value > UINT32_MAX) return std::nullopt;
  }
  return static_cast<std::uint32_t>(value);
}

// Decimal digits as a magnitude no greater than `limit`.
std::optional<std::uint32_t> parse_decimal_magnitude(std::string_view digits, std::uint32_t limit) {
  if (digits.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<std::uint64_t>(c - '0');
    if (value > limit) return std::nullopt;
  }
  return static_cast<std::uint32_t>(value);
}

// Sets prefix_length only when it returns true; a lone "0" has no prefix and goes to the decimal
// parser.
bool starts_hexadecimal(std::string_view text, std::size_t& prefix_length) {
  if (!text.empty() && (text[0] == '$' || text[0] == 'x' || text[0] == 'X')) {
    prefix_length = 1;
    return true;
  }
  if (text.size() >= 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    prefix_length = 2;
    return true;
  }
  return false;
}

}  // namespace

std::optional<std::int32_t> parse_number(std::string_view text) {
  bool negative = false;
  if (!text.empty() && (text[0] == '+' || text[0] == '-')) {
    negative = text[0] == '-';
    text.remove_prefix(1);
  }

  std::size_t prefix_length = 0;
  if (starts_hexadecimal(text, prefix_length)) {
    auto pattern = parse_hex_pattern(text.substr(prefix_length));
    if (!pattern) return std::nullopt;
    auto value = static_cast<std::int32_t>(*pattern);
    // The pattern is read as signed first: "-$FFFFFFFF" becomes -1 and then 1.
    return negative ? wrapping_sub(0, value) : value;
  }

  // The negative range reaches one further than the positive one.
  constexpr std::uint32_t largest_positive = INT32_MAX;
  auto magnitude =
      parse_decimal_magnitude(text, negative ? largest_positive + 1 : largest_positive);
  if (!magnitude) return std::nullopt;
  auto value = static_cast<std::int32_t>(*magnitude);
  // For "-2147483648" the cast already gives INT32_MIN, whose plain negation would overflow.
  return negative ? wrapping_sub(0, value) : value;
}

}  // namespace roster
