#pragma once

// How long the supervisor waits for the next event before it measures the
// program again. Pure: no process needed.

#include <cstdint>

namespace supervision {

inline constexpr std::int64_t longest_wait_ns = 100'000'000;  // the poll period
inline constexpr std::int64_t shortest_wait_ns = 2'000'000;

// The poll period, shortened when the CPU time limit is less than one period
// away, so that the limit is found soon after it is passed: the CPU time left
// (to one past the limit) divided by the rate at which the program spends it
// (its utilization, at least 1 and at most 64: several threads spend CPU time
// faster than wall time; NaN counts as 1), never below 2 ms. `time_limit` 0:
// no limit to watch.
std::int64_t wait_period_ns(std::uint32_t time_limit_ms, std::uint32_t cpu_time_ms,
                            double utilization);

}  // namespace supervision
