#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace roster {

// The longest run of characters that is read as one number; a longer run is cut after this many
// characters and its rest becomes the text of the next number.
inline constexpr std::size_t max_number_length = 32;

// The value of one number's text: an optional '+' or '-', then either decimal digits within the
// 32-bit signed range, or a hexadecimal prefix ('$', 'x', 'X', "0x", "0X") and hexadecimal digits
// of at most 32 bits, taken as a bit pattern and negated by a leading '-'. Anything else (an empty
// text, a sign alone, a prefix alone, a stray character, a value out of range) gives nullopt.
std::optional<std::int32_t> parse_number(std::string_view text);

}  // namespace roster
