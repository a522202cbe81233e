#include "flip_table.h"

std::int64_t step_count(std::int64_t n) {
  std::int64_t m = 0;
  for (std::int32_t round = 1; round <= n; ++round) {
    m = 2 * m;
    if (round % 2 == 1) m = m + 1;
  }
  return m;
}

void fill_flips(std::int64_t* flips, std::int64_t m, std::int64_t n) {
  for (std::int32_t level = 0;; ++level) {
    const std::int64_t level_value = -(std::int64_t{level} + 1);

    // The level's first index is 2^level; its indices are the odd multiples of it.
    std::int64_t power = 1;
    for (std::int32_t doubling = 0; doubling < level; ++doubling) power = 2 * power;
    const auto first = static_cast<std::int32_t>(power);
    const std::int32_t stride = 2 * first;

    // The sign alternates along the level, starting with +: the bit goes on at the
    // level's first index, off at the next, and so on.
    std::int64_t value = level_value;
    for (std::int32_t index = first; index <= m; index += stride) {
      value = -value;
      flips[index] = value;
    }

    if (level_value == -n) break;
  }
}
