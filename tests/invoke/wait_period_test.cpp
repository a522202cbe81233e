#include "invoke/wait_period.h"

#include <gtest/gtest.h>

#include <cmath>
#include <ostream>
#include <string>

namespace supervision {
namespace {

constexpr std::int64_t ms = 1'000'000;

struct period_case {
  const char* name;
  std::uint32_t time_limit;
  std::uint32_t cpu_time;
  double utilization;
  std::int64_t period_ns;
};

// Names the case in test listings, instead of a dump of its bytes.
void PrintTo(const period_case& c, std::ostream* out) { *out << c.name; }

class WaitPeriod : public testing::TestWithParam<period_case> {};

TEST_P(WaitPeriod, IsThePollPeriodShortenedNearTheTimeLimit) {
  const period_case& c = GetParam();
  EXPECT_EQ(wait_period_ns(c.time_limit, c.cpu_time, c.utilization), c.period_ns);
}

INSTANTIATE_TEST_SUITE_P(
    Table, WaitPeriod,
    testing::Values(
        period_case{"no_limit", 0, 5000, 1.0, 100 * ms},
        period_case{"far_from_the_limit", 1000, 0, 1.0, 100 * ms},
        // The limit is passed at one more millisecond than it: 1001 - 901 = 100 ms away.
        period_case{"one_period_away", 1000, 901, 1.0, 100 * ms},
        period_case{"half_a_period_away", 1000, 951, 1.0, 50 * ms},
        // A program that computes less than it waits still counts at rate 1.
        period_case{"slow_program_counts_as_rate_one", 1000, 951, 0.3, 50 * ms},
        period_case{"nan_utilization_counts_as_rate_one", 1000, 951, std::nan(""), 50 * ms},
        // Four threads spend the 50 ms in 12.5 ms of wall time.
        period_case{"four_threads_divide", 1000, 951, 4.0, 12'500'000},
        period_case{"forty_threads_divide", 1000, 902, 40.0, 2'475'000},
        period_case{"thousand_threads_reach_the_floor", 1000, 902, 1000.0, 2 * ms},
        period_case{"never_below_2_ms", 1000, 999, 1.0, 2 * ms},
        period_case{"past_the_limit", 1000, 1500, 1.0, 2 * ms}),
    [](const auto& info) { return std::string(info.param.name); });

struct memory_case {
  const char* name;
  std::uint32_t limit;
  std::uint64_t used;
  double rate;  // bytes a second
  std::int64_t wait_ns;
};

void PrintTo(const memory_case& c, std::ostream* out) { *out << c.name; }

class MemoryWait : public testing::TestWithParam<memory_case> {};

TEST_P(MemoryWait, IsTheTimeTheMemoryLeftTakesAtTheRate) {
  const memory_case& c = GetParam();
  EXPECT_EQ(memory_wait_ns(c.limit, c.used, c.rate), c.wait_ns);
}

constexpr std::uint32_t mib = 1024 * 1024;
constexpr double gib_per_s = 1024.0 * 1024 * 1024;

INSTANTIATE_TEST_SUITE_P(
    Table, MemoryWait,
    testing::Values(
        memory_case{"no_limit", 0, 5000 * std::uint64_t{mib}, gib_per_s, 100 * ms},
        memory_case{"far_from_the_limit", 1024 * mib, 0, 4 * gib_per_s, 100 * ms},
        // The limit and a sixteenth of it (256 + 16 MiB) at 4 GiB/s: 66.4 ms,
        // in whole quarters of a millisecond.
        memory_case{"a_climb_from_nothing", 256 * mib, 0, 4 * gib_per_s, 66'250'000},
        // A program sitting at 94% of 256 MiB: 16 + 16 MiB, 10.4 ms at 3 GiB/s.
        memory_case{"steady_at_94_percent", 256 * mib, 240 * mib, 3 * gib_per_s, 10'250'000},
        memory_case{"two_threads_halve_it", 256 * mib, 240 * mib, 6 * gib_per_s, 5'000'000},
        // 1 MiB + 1 MiB at 4 GiB/s would be 0.5 ms.
        memory_case{"never_below_2_ms", 16 * mib, 15 * mib, 4 * gib_per_s, 2 * ms},
        memory_case{"at_the_limit", 256 * mib, 256 * mib, 4 * gib_per_s, 2 * ms},
        memory_case{"past_the_limit", 256 * mib, 5000 * std::uint64_t{mib}, 4 * gib_per_s, 2 * ms},
        // A rate of nothing (or less) is taken as one byte a second.
        memory_case{"no_rate", 256 * mib, 0, 0.0, 100 * ms}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(AssumedGrowthRate, IsTheWorstCasePerThreadThatCanRunOrTheFastestSeen) {
  constexpr double one = fastest_growth_per_thread;
  EXPECT_EQ(assumed_growth_rate(1, 8, 0), one);
  EXPECT_EQ(assumed_growth_rate(2, 8, 0), 2 * one);
  // No more threads at once than processors, and never fewer than one.
  EXPECT_EQ(assumed_growth_rate(64, 2, 0), 2 * one);
  EXPECT_EQ(assumed_growth_rate(0, 0, 0), one);
  // A faster growth already seen (huge pages, say) is the rate from then on.
  EXPECT_EQ(assumed_growth_rate(1, 8, 10 * one), 10 * one);
  EXPECT_EQ(assumed_growth_rate(1, 8, std::nan("")), one);
}

struct waits_case {
  const char* name;
  wait_basis basis;
  waits expected;
};

void PrintTo(const waits_case& c, std::ostream* out) { *out << c.name; }

class NextWaits : public testing::TestWithParam<waits_case> {};

// The timer breaks the wait at the sooner of the two: the next measurement
// (near the CPU limit) or the next reading of the memory (near its limit).
TEST_P(NextWaits, TheTimerTakesTheShorterWait) {
  const waits_case& c = GetParam();
  const waits got = next_waits(c.basis);
  EXPECT_EQ(got.period_ns, c.expected.period_ns);
  EXPECT_EQ(got.memory_ns, c.expected.memory_ns);
  EXPECT_EQ(got.timer_ns, c.expected.timer_ns);
}

INSTANTIATE_TEST_SUITE_P(
    Table, NextWaits,
    testing::Values(
        waits_case{"no_limits", {}, {100 * ms, 100 * ms, 100 * ms}},
        // 940 of 1000 ms: 61 ms left at rate 1.
        waits_case{"near_the_time_limit",
                   {.time_limit = 1000, .cpu_time = 940, .utilization = 1.0},
                   {61 * ms, 100 * ms, 61 * ms}},
        // 240 of 256 MiB, one thread at 3 GiB/s: 32 MiB in 10.4 ms.
        waits_case{"near_the_memory_limit",
                   {.memory_limit = 256 * mib, .memory = 240 * mib, .threads = 1, .processors = 4},
                   {100 * ms, 10'250'000, 10'250'000}},
        // Two threads on two processors halve it; a third has no processor.
        waits_case{"threads_that_can_run_at_once",
                   {.memory_limit = 256 * mib, .memory = 240 * mib, .threads = 3, .processors = 2},
                   {100 * ms, 5'000'000, 5'000'000}},
        waits_case{"both_near",
                   {.time_limit = 1000,
                    .cpu_time = 995,
                    .utilization = 1.0,
                    .memory_limit = 256 * mib,
                    .memory = 240 * mib},
                   {6 * ms, 10'250'000, 6 * ms}}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace supervision
