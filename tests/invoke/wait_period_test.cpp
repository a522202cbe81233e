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

}  // namespace
}  // namespace supervision
