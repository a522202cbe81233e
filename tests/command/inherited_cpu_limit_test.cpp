/*
 * Checks how a crash by SIGXCPU or SIGKILL is told apart from a kill by a CPU limit. Made-up
 * results are matched against the command's own time limit and the inherited soft and hard limits,
 * with a lag that grows with the processors. The last test covers the step that rewrites such a
 * result as a time limit. One test narrows the process's affinity for a moment and must restore
 * it.
 */
#include "command/inherited_cpu_limit.h"

#include <gtest/gtest.h>
#include <sched.h>
#include <sys/resource.h>

#include <csignal>
#include <optional>
#include <vector>

namespace {

using command::cpu_limit_kill;
using command::cpu_rlimit;
using command::time_limit_of_cpu_kill;

invoke_result crash_of(int signal, std::uint32_t cpu_time) {
  invoke_result result{};
  result.outcome = INVOKE_CRASH;
  result.exception_code = INVOKE_SIGNAL_CODE(signal);
  result.cpu_time = cpu_time;
  return result;
}

TEST(InheritedCpuLimit, NamesOnlyTheKillsOfTheLimitAtTheLimit) {
  struct kill_case {
    const char* what;
    invoke_result result;
    std::uint32_t time_limit;
    cpu_rlimit inherited;
    std::optional<cpu_limit_kill> named;
  };
  // In milliseconds: soft limit, hard limit, lag. A limit of 0 means there is none.
  const cpu_rlimit soft_1_hard_2{1000, 2000, 200};
  const cpu_rlimit soft_and_hard_1{1000, 1000, 200};
  const cpu_rlimit none{0, 0, 200};
  invoke_result segv = crash_of(SIGSEGV, 1500);
  // Replaces the code crash_of derived from the signal, so the 1500 ms, though past the limit,
  // must not turn this fault into a time limit.
  segv.exception_code = 0xC0000005;
  invoke_result exited{};
  exited.outcome = INVOKE_OK;
  exited.cpu_time = 3000;
  // The lag sets how far below a limit a kill still counts. With soft 1000 and lag 200 the bound
  // is 800: SIGXCPU at 850 is named, at 700 it is not. SIGKILL is held against the hard limit, so
  // 1990 passes the bound of 1800 and 1000 does not. When both the own and the inherited limit
  // fit, the inherited one is named.
  const std::vector<kill_case> cases = {
      {"SIGXCPU at the soft limit", crash_of(SIGXCPU, 1000), 5000, soft_1_hard_2,
       cpu_limit_kill{1000, true}},
      {"SIGXCPU read at the last poll", crash_of(SIGXCPU, 850), 5000, soft_1_hard_2,
       cpu_limit_kill{1000, true}},
      {"SIGXCPU raised long before", crash_of(SIGXCPU, 700), 5000, soft_1_hard_2, std::nullopt},
      {"SIGKILL at the hard limit", crash_of(SIGKILL, 1990), 5000, soft_1_hard_2,
       cpu_limit_kill{2000, true}},
      {"SIGKILL at the soft limit only", crash_of(SIGKILL, 1000), 5000, soft_1_hard_2,
       std::nullopt},
      {"SIGKILL at soft and hard", crash_of(SIGKILL, 950), 5000, soft_and_hard_1,
       cpu_limit_kill{1000, true}},
      {"SIGXCPU past tandem's own limit", crash_of(SIGXCPU, 1200), 1000, none,
       cpu_limit_kill{1000, false}},
      {"SIGKILL at both limits", crash_of(SIGKILL, 1000), 1000, soft_and_hard_1,
       cpu_limit_kill{1000, true}},
      {"SIGKILL with no limit inherited", crash_of(SIGKILL, 4000), 5000, none, std::nullopt},
      {"SIGKILL with no limit at all", crash_of(SIGKILL, 4000), 0, none, std::nullopt},
      {"a hard limit alone is not enforced",
       crash_of(SIGKILL, 2000),
       5000,
       {0, 2000, 200},
       std::nullopt},
      {"another signal at the limit", crash_of(SIGTERM, 1000), 5000, soft_and_hard_1, std::nullopt},
      {"a fault at the limit", segv, 1000, soft_and_hard_1, std::nullopt},
      {"a normal end", exited, 1000, soft_and_hard_1, std::nullopt},
  };
  for (const kill_case& kill : cases) {
    SCOPED_TRACE(kill.what);
    const auto named = time_limit_of_cpu_kill(kill.result, kill.time_limit, kill.inherited);
    // A mismatch ends the whole test, so later cases do not run; past this line both sides are
    // filled or both are empty.
    ASSERT_EQ(named.has_value(), kill.named.has_value());
    if (!named) continue;
    EXPECT_EQ(named->time_limit, kill.named->time_limit);
    EXPECT_EQ(named->by_inherited_limit, kill.named->by_inherited_limit);
  }
}

TEST(InheritedCpuLimit, AllowsALagForEachProcessor) {
  const cpu_rlimit one = command::cpu_rlimit_of(1, 2, 1);
  EXPECT_EQ(one.soft_ms, 1000u);
  EXPECT_EQ(one.hard_ms, 2000u);
  EXPECT_EQ(one.lag_ms, 200u);
  const cpu_rlimit four = command::cpu_rlimit_of(1, RLIM_INFINITY, 4);
  EXPECT_EQ(four.soft_ms, 1000u);
  EXPECT_EQ(four.hard_ms, 0u);
  EXPECT_EQ(four.lag_ms, 800u);
  EXPECT_EQ(command::cpu_rlimit_of(RLIM_INFINITY, RLIM_INFINITY, 2).soft_ms, 0u);

  // SIGXCPU read 700 ms short of the soft limit: four processors may have
  // spent that between two polls, one may not.
  EXPECT_TRUE(time_limit_of_cpu_kill(crash_of(SIGXCPU, 300), 5000, four));
  // The bound is 1000 - 800 = 200 ms with four processors and 1000 - 200 = 800 ms with one; 300
  // lies between them.
  EXPECT_FALSE(time_limit_of_cpu_kill(crash_of(SIGXCPU, 300), 5000, one));

  // The process's own limit counts the processors it may use: one when its
  // affinity is narrowed to one.
  cpu_set_t all;
  ASSERT_EQ(::sched_getaffinity(0, sizeof all, &all), 0);
  EXPECT_EQ(command::inherited_cpu_rlimit().lag_ms, 200u * static_cast<unsigned>(CPU_COUNT(&all)));
  cpu_set_t first;
  CPU_ZERO(&first);
  // Takes the first processor the process may already use, since processor 0 need not be in its
  // mask.
  for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
    if (CPU_ISSET(cpu, &all)) {
      CPU_SET(cpu, &first);
      break;
    }
  }
  ASSERT_EQ(::sched_setaffinity(0, sizeof first, &first), 0);
  const std::uint64_t narrowed = command::inherited_cpu_rlimit().lag_ms;
  // The full mask comes back before the comparison, so later tests in this process do not run on
  // one processor.
  ASSERT_EQ(::sched_setaffinity(0, sizeof all, &all), 0);
  EXPECT_EQ(narrowed, 200u);
}

TEST(InheritedCpuLimit, ReportsTheLimitTheKillStandsForAndKeepsItsSignal) {
  // 990 ms is within the lag of the soft limit, so 1000 is returned in place of the command's own
  // 5000.
  invoke_result result = crash_of(SIGXCPU, 990);
  EXPECT_EQ(command::name_cpu_limit_kill(result, 5000, {1000, 2000, 200}), 1000u);
  EXPECT_EQ(result.outcome, INVOKE_TIME_LIMIT);
  EXPECT_EQ(result.exception_code, INVOKE_SIGNAL_CODE(SIGXCPU));

  // A kill past the command's own limit that no inherited limit explains is
  // reproduced by the spin of any time limit.
  invoke_result killed = crash_of(SIGKILL, 1100);
  EXPECT_EQ(command::name_cpu_limit_kill(killed, 1000, {}), 1000u);
  EXPECT_EQ(killed.outcome, INVOKE_TIME_LIMIT);
  EXPECT_EQ(killed.exception_code, 0u);

  // 10 ms is far below the bound of 800: the result stays a crash and the limit passed in comes
  // back unchanged.
  invoke_result crash = crash_of(SIGXCPU, 10);
  EXPECT_EQ(command::name_cpu_limit_kill(crash, 5000, {1000, 2000, 200}), 5000u);
  EXPECT_EQ(crash.outcome, INVOKE_CRASH);
}

}  // namespace
