#include <gtest/gtest.h>

#include <atomic>

#include "run_helpers.h"

namespace invoke_test {
namespace {

constexpr std::uint32_t mib = 1024 * 1024;

TEST(Outcomes, ProgramEndingOnItsOwnKeepsItsExitCode) {
  const run_record record = run(fixture("exit_with") + " 7", no_limits());
  EXPECT_EQ(record.result.outcome, INVOKE_OK);
  EXPECT_EQ(record.result.exit_code, 7u);
  EXPECT_EQ(record.result.terminated, 0);
  EXPECT_FALSE(record.has_text);
  EXPECT_EQ(record.result.exception_code, 0xDEADBEEF);  // written only for a crash
  EXPECT_NE(record.result.cpu_time, 0xDEADBEEF);
  EXPECT_NE(record.result.wall_time, 0xDEADBEEF);
  EXPECT_GT(record.result.peak_memory, 0u);
  EXPECT_LT(record.result.peak_memory, 0xDEADBEEF);
}

TEST(Outcomes, TimeLimitEndsASpinningProgram) {
  invoke_params params = no_limits();
  params.time_limit = 200;
  const run_record record = run(fixture("spin"), params);
  EXPECT_EQ(record.result.outcome, INVOKE_TIME_LIMIT);
  EXPECT_EQ(record.result.terminated, 1);
  EXPECT_EQ(record.result.exit_code, 0u);
  EXPECT_GT(record.result.cpu_time, 200u);
  EXPECT_GE(record.result.wall_time, 200u);
  EXPECT_FALSE(record.has_text);
}

TEST(Outcomes, MemoryLimitEndsAGrowingProgram) {
  invoke_params params = no_limits();
  params.memory_limit = 64 * mib;
  const run_record record = run(fixture("allocate") + " grow", params);
  EXPECT_EQ(record.result.outcome, INVOKE_MEMORY_LIMIT);
  EXPECT_EQ(record.result.terminated, 1);
  EXPECT_GT(record.result.peak_memory, 64 * mib);
}

TEST(Outcomes, PeakMemoryOfAShortProgramIsExact) {
  // It ends within one poll: the peak comes from its exit, not from a pass.
  invoke_params params = no_limits();
  params.memory_limit = 1024 * mib;
  const run_record record = run(fixture("allocate") + " 48", params);
  EXPECT_EQ(record.result.outcome, INVOKE_OK);
  EXPECT_GE(record.result.peak_memory, 48 * mib);
  EXPECT_LT(record.result.peak_memory, 1024 * mib);
}

TEST(Outcomes, IdlenessLimitEndsASleepingProgram) {
  invoke_params params = no_limits();
  params.idleness_limit = 300;
  params.required_utilization = 0.05;
  const run_record record = run(fixture("sleeper"), params);
  EXPECT_EQ(record.result.outcome, INVOKE_IDLENESS_LIMIT);
  EXPECT_EQ(record.result.terminated, 1);
  EXPECT_GT(record.result.wall_time, 300u);
}

TEST(Outcomes, NoRequiredUtilizationMeansNeverIdle) {
  invoke_params params = no_limits();
  params.idleness_limit = 50;
  params.required_utilization = 0;
  const run_record record = run(fixture("sleeper") + " 400", params);
  EXPECT_EQ(record.result.outcome, INVOKE_OK);
  EXPECT_EQ(record.result.terminated, 0);
}

std::atomic<int> polls{0};

TEST(Outcomes, CallbackStopAtTheFirstPollTerminatesWithoutVerdict) {
  polls = 0;
  const run_record record = run(fixture("sleeper"), no_limits(), [](invoke_status* status) {
    ++polls;
    EXPECT_EQ(status->state, INVOKE_STATE_RUNNING);
    return invoke_bool{1};
  });
  EXPECT_EQ(polls, 1);
  EXPECT_EQ(record.result.outcome, INVOKE_OK);
  EXPECT_EQ(record.result.terminated, 1);
  EXPECT_EQ(record.result.exit_code, 0u);
  EXPECT_FALSE(record.has_text);
}

TEST(Outcomes, CallbackIsNotPolledOnceALimitAskedForTheStop) {
  invoke_params params = no_limits();
  params.time_limit = 150;
  polls = 0;
  const run_record record = run(fixture("spin"), params, [](invoke_status* status) {
    ++polls;
    // Polled only in passes that found no limit exceeded.
    EXPECT_LE(status->cpu_time, 150u);
    return invoke_bool{0};
  });
  EXPECT_EQ(record.result.outcome, INVOKE_TIME_LIMIT);
  EXPECT_GT(polls, 0);
}

TEST(Outcomes, AbruptProgramsEndNormally) {
  struct program {
    const char* command;
    std::uint32_t exit_code;
  };
  for (const program& each : {
           program{"stop_self", 0},                  // stops itself four ways
           program{"close_std", 0},                  // closes its standard handles
           program{"exec_other {}/exit_with 5", 5},  // becomes another program
           program{"threads 2000", 0},               // thousands of threads, one after another
           program{"crash breakpoint", 0},           // a breakpoint is dismissed
       }) {
    std::string command = each.command;
    if (const auto at = command.find("{}"); at != std::string::npos) {
      command.replace(at, 2, KIT_FIXTURE_DIR);
    }
    const run_record record = run(fixture(command), no_limits());
    EXPECT_EQ(record.result.outcome, INVOKE_OK) << command;
    EXPECT_EQ(record.result.exit_code, each.exit_code) << command;
    EXPECT_EQ(record.result.terminated, 0) << command;
  }
}

TEST(Outcomes, MemoryOfAProgramWhoseMainThreadEndedFirst) {
  invoke_params params = no_limits();
  params.memory_limit = 48 * mib;
  // Only a pass can find it: the program would sleep forever.
  const run_record record = run(fixture("threads") + " leave_main", params);
  EXPECT_EQ(record.result.outcome, INVOKE_MEMORY_LIMIT);
  EXPECT_GT(record.result.peak_memory, 48 * mib);
}

}  // namespace
}  // namespace invoke_test
