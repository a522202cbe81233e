#pragma once

#include <cstdint>

namespace duel {

// 32-bit two's-complement arithmetic that wraps around instead of overflowing.
inline std::int32_t wrapping_add(std::int32_t x, std::int32_t y) {
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(x) + static_cast<std::uint32_t>(y));
}

inline std::int32_t wrapping_sub(std::int32_t x, std::int32_t y) {
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(x) - static_cast<std::uint32_t>(y));
}

}  // namespace duel
