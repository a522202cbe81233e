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
// GiB/s together), taken as the rate a program may always reach, however
// slowly it grew so far. A program that grows faster (huge pages, a faster
// machine) shows it at the first reading during its climb, and its own rate
// counts from then on.
inline constexpr double fastest_growth_per_thread = 3.0 * 1024 * 1024 * 1024;

// The rate at which the memory counted against the limit may grow from now
// on: `fastest_growth_per_thread` for each thread that can run at once (the
// program's threads, at most `processors` of them, at least one), or the
// growth seen between the latest two readings if that is more.
double assumed_growth_rate(std::uint32_t threads, std::uint32_t processors, double growth_seen);

// The share of the limit by which a climb at the assumed rate may pass it
// before the reading that finds it. Without it, a program that sits just
// under its limit would be read every 2 to 5 ms for as long as it runs; with
// it, about every 10 ms at 94% of 256 MiB, and a program that grows at the
// rates measured above is still stopped within about 6% of its limit.
inline constexpr double overshoot_allowed = 1.0 / 16;

// How long the memory counted (`used` bytes) may be left unread: the time it
// would take to pass `memory_limit` by `overshoot_allowed` of it at
// `growth_rate` bytes a second, within the poll period and never below 2 ms,
// in whole quarters of a millisecond (so that a memory that hardly moves
// keeps the timer's period as it is).
// `memory_limit` 0: no limit to watch.
std::int64_t memory_wait_ns(std::uint32_t memory_limit, std::uint64_t used, double growth_rate);

// What the supervisor's next wait depends on. The limits are those still
// watched: 0 once the program is asked to stop or is gone.
struct wait_basis {
  std::uint32_t time_limit = 0;  // ms
  std::uint32_t cpu_time = 0;    // ms
  double utilization = 1.0;
  std::uint32_t memory_limit = 0;  // bytes
  std::uint64_t memory = 0;        // bytes counted now
  double growth_seen = 0;          // bytes a second between the latest two readings
  std::uint32_t threads = 1;       // the program's
  std::uint32_t processors = 1;    // that its threads can run on
};

struct waits {
  std::int64_t period_ns;  // to the next measurement (wait_period_ns)
  std::int64_t memory_ns;  // to the next reading of the memory (memory_wait_ns)
  std::int64_t timer_ns;   // the timer's period: the shorter of the two
};

// The waits before the next measurement and the next reading of the memory,
// and the period of the timer that breaks the wait for the next event.
waits next_waits(const wait_basis& basis);

}  // namespace supervision
