#pragma once

#include <cstdint>

// The number of entries of the step table: indices 1 ... 699,999 are usable, which
// holds the walk for every n up to kTableLevels (699,050 steps for n = 20).
inline constexpr std::int32_t kFlipCapacity = 700'000;
inline constexpr std::int64_t kTableLevels = 20;

// The number of steps of the walk over n bits, floor(2^(n+1) / 3), 0 for n <= 0:
// n rounds of doubling, adding one on the odd rounds (m is 1010... in base 2).
// Meant for n up to 62; beyond that the count no longer fits.
std::int64_t step_count(std::int64_t n);

// Writes entries 1 ... m of `flips` with the steps of the walk over n bits
// (1 <= n <= kTableLevels, m = step_count(n)): entry j is +(t+1) or -(t+1), t the
// number of trailing zero bits of j. The table is filled one level t at a time,
// striding over the indices of that level, so each entry is written exactly once
// and no trailing zeros are ever counted. Entry 0 is not touched.
void fill_flips(std::int64_t* flips, std::int64_t m, std::int64_t n);
