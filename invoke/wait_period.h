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

namespace supervision {

// The fastest that one thread can bring fresh memory into its resident set,
// in bytes a second: touching a new page costs a page fault, and one thread
// makes about 2.6 GiB/s of them on the machines we build on (two threads 5.9
// GiB/s together). Taken with a margin, as the rate a program may always
// reach, however slowly it grew so far.
inline constexpr double fastest_growth_per_thread = 4.0 * 1024 * 1024 * 1024;

// The rate at which the memory counted against the limit may grow from now
// on: `fastest_growth_per_thread` for each thread that can run at once (the
// program's threads, at most `processors` of them, at least one), or the
// fastest growth already seen between two readings if that is more.
double assumed_growth_rate(std::uint32_t threads, std::uint32_t processors,
                           double fastest_growth_seen);

// How long the memory counted (`used` bytes) may be left unread: the time it
// would take to reach `memory_limit` at `growth_rate` bytes a second, within
// the poll period and never below 2 ms. `memory_limit` 0: no limit to watch.
std::int64_t memory_wait_ns(std::uint32_t memory_limit, std::uint64_t used, double growth_rate);

}  // namespace supervision
