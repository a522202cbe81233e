#include "invoke/accounting.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <cmath>
#include <ostream>

namespace supervision {
namespace {

invoke_status fresh_status() {
  invoke_status status{};
  status.state = INVOKE_STATE_RUNNING;
  status.utilization = 1.0;
  return status;
}

invoke_params limits(std::uint32_t time, std::uint32_t memory, std::uint32_t idleness,
                     double utilization) {
  invoke_params params{};
  params.time_limit = time;
  params.memory_limit = memory;
  params.idleness_limit = idleness;
  params.required_utilization = utilization;
  return params;
}

invoke_status status_at(std::uint32_t cpu, std::uint32_t wall, std::uint32_t idle,
                        double utilization) {
  invoke_status status = fresh_status();
  status.cpu_time = cpu;
  status.wall_time = wall;
  status.idle_time = idle;
  status.utilization = utilization;
  return status;
}

struct pass_case {
  const char* name;
  invoke_status previous;
  measurement now;
  invoke_params params;
  std::optional<std::int32_t> outcome;
  bool stop;
  std::uint32_t idle_time;
  double utilization;
};

// Names the case in test listings, instead of a dump of its bytes.
void PrintTo(const pass_case& c, std::ostream* out) { *out << c.name; }

class AccountingPass : public testing::TestWithParam<pass_case> {};

TEST_P(AccountingPass, UpdatesTheStatusAndFindsTheLimits) {
  const pass_case& c = GetParam();
  const pass_result result = accounting_pass(c.previous, c.now, c.params);
  EXPECT_EQ(result.outcome, c.outcome);
  EXPECT_EQ(result.stop, c.stop);
  EXPECT_EQ(result.status.idle_time, c.idle_time);
  EXPECT_DOUBLE_EQ(result.status.utilization, c.utilization);
  EXPECT_EQ(result.status.cpu_time, c.now.cpu_time);
  EXPECT_EQ(result.status.wall_time, c.now.wall_time);
  EXPECT_EQ(result.status.memory, c.now.memory);
  EXPECT_EQ(result.status.peak_memory, c.now.peak_memory);
  EXPECT_EQ(result.status.state, c.previous.state);
}

constexpr double none = 0.0;

INSTANTIATE_TEST_SUITE_P(
    Table, AccountingPass,
    testing::Values(
        // The first pass: utilization over the whole life so far.
        pass_case{"first_pass",
                  fresh_status(),
                  {50, 100, 10, 20},
                  limits(0, 0, 0, 0.5),
                  std::nullopt,
                  false,
                  0,
                  0.5},
        pass_case{"first_pass_idle",
                  fresh_status(),
                  {10, 100, 10, 20},
                  limits(0, 0, 0, 0.5),
                  std::nullopt,
                  false,
                  100,
                  0.1},
        pass_case{"time_equal",
                  status_at(900, 900, 0, 1),
                  {1000, 1000, 0, 0},
                  limits(1000, 0, 0, none),
                  std::nullopt,
                  false,
                  0,
                  1},
        pass_case{"time_over",
                  status_at(900, 900, 0, 1),
                  {1001, 1001, 0, 0},
                  limits(1000, 0, 0, none),
                  INVOKE_TIME_LIMIT,
                  true,
                  0,
                  1},
        pass_case{"memory_equal",
                  fresh_status(),
                  {0, 1, 100, 4096},
                  limits(0, 4096, 0, none),
                  std::nullopt,
                  false,
                  0,
                  0},
        pass_case{"memory_over",
                  fresh_status(),
                  {0, 1, 100, 4097},
                  limits(0, 4096, 0, none),
                  INVOKE_MEMORY_LIMIT,
                  true,
                  0,
                  0},
        // The kernel's refusal and a reset peak are the memory limit whatever
        // the figures, and nothing without a limit.
        pass_case{"memory_refused_by_the_kernel",
                  fresh_status(),
                  {0, 1, 100, 200, true, false},
                  limits(0, 4096, 0, none),
                  INVOKE_MEMORY_LIMIT,
                  true,
                  0,
                  0},
        pass_case{"memory_peak_reset",
                  fresh_status(),
                  {0, 1, 100, 200, false, true},
                  limits(0, 4096, 0, none),
                  INVOKE_MEMORY_LIMIT,
                  true,
                  0,
                  0},
        pass_case{"memory_facts_without_a_limit",
                  fresh_status(),
                  {0, 1, 100, 200, true, true},
                  limits(0, 0, 0, none),
                  std::nullopt,
                  false,
                  0,
                  0},
        pass_case{"idle_equal",
                  status_at(0, 100, 100, 0),
                  {0, 200, 0, 0},
                  limits(0, 0, 200, 0.05),
                  std::nullopt,
                  false,
                  200,
                  0},
        pass_case{"idle_over",
                  status_at(0, 100, 100, 0),
                  {0, 201, 0, 0},
                  limits(0, 0, 200, 0.05),
                  INVOKE_IDLENESS_LIMIT,
                  true,
                  201,
                  0},
        pass_case{"busy_resets_idle",
                  status_at(0, 100, 100, 0),
                  {50, 200, 0, 0},
                  limits(0, 0, 200, 0.05),
                  std::nullopt,
                  false,
                  0,
                  0.5},
        pass_case{"zero_limits_never_hold",
                  status_at(0, 0, 0, 1),
                  {4000000000u, 4000000000u, 4000000000u, 4000000000u},
                  limits(0, 0, 0, 1),
                  std::nullopt,
                  false,
                  0,
                  1},
        pass_case{"utilization_zero_never_idle",
                  status_at(0, 100, 0, 1),
                  {0, 5000, 0, 0},
                  limits(0, 0, 1, 0),
                  std::nullopt,
                  false,
                  0,
                  0},
        pass_case{"utilization_one_idle_below_full",
                  status_at(0, 100, 0, 1),
                  {99, 200, 0, 0},
                  limits(0, 0, 1000, 1),
                  std::nullopt,
                  false,
                  100,
                  0.99},
        pass_case{"utilization_one_busy_at_full",
                  status_at(0, 100, 0, 1),
                  {100, 200, 0, 0},
                  limits(0, 0, 1, 1),
                  std::nullopt,
                  false,
                  0,
                  1},
        pass_case{"utilization_nan_never_idle",
                  status_at(0, 100, 0, 1),
                  {0, 5000, 0, 0},
                  limits(0, 0, 1, std::nan("")),
                  std::nullopt,
                  false,
                  0,
                  0},
        // Two passes in the same millisecond: utilization kept, idle grows by 0 or resets.
        pass_case{"same_ms_idle",
                  status_at(10, 100, 40, 0.01),
                  {10, 100, 0, 0},
                  limits(0, 0, 1000, 0.5),
                  std::nullopt,
                  false,
                  40,
                  0.01},
        pass_case{"same_ms_busy",
                  status_at(10, 100, 40, 0.9),
                  {12, 100, 0, 0},
                  limits(0, 0, 1000, 0.5),
                  std::nullopt,
                  false,
                  0,
                  0.9},
        // All three at once: memory beats time beats idleness.
        pass_case{"memory_beats_time_and_idleness",
                  status_at(0, 100, 100, 0),
                  {2000, 5000, 0, 9},
                  limits(1000, 8, 100, 0.9),
                  INVOKE_MEMORY_LIMIT,
                  true,
                  5000,
                  2000.0 / 4900},
        pass_case{"time_beats_idleness",
                  status_at(0, 100, 100, 0),
                  {2000, 5000, 0, 0},
                  limits(1000, 8, 100, 0.9),
                  INVOKE_TIME_LIMIT,
                  true,
                  5000,
                  2000.0 / 4900},
        // Differences are 32-bit unsigned: a wall clock that wrapped still moves forward.
        pass_case{"wrapped_wall_time",
                  status_at(0, 0xFFFFFFF0u, 0, 1),
                  {8, 0x10, 0, 0},
                  limits(0, 0, 1000, 0.9),
                  std::nullopt,
                  false,
                  32,
                  0.25}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(AccountingPassSequence, ALaterLimitReplacesACrashAndAsksForTheStopAgain) {
  // The supervisor applies what a pass finds after a crash was recorded: the
  // pass reports the limit whatever the outcome already was, and asks for the
  // stop in every pass that finds it, also after the stop was asked once.
  invoke_status status = fresh_status();
  status.state = INVOKE_STATE_CRASHED;
  const pass_result first = accounting_pass(status, {2000, 2000, 0, 0}, limits(1000, 0, 0, 0));
  EXPECT_EQ(first.outcome, INVOKE_TIME_LIMIT);
  EXPECT_TRUE(first.stop);
  EXPECT_EQ(first.status.state, INVOKE_STATE_CRASHED);
  const pass_result second =
      accounting_pass(first.status, {2100, 2100, 0, 0}, limits(1000, 0, 0, 0));
  EXPECT_EQ(second.outcome, INVOKE_TIME_LIMIT);
  EXPECT_TRUE(second.stop);
}

}  // namespace
}  // namespace supervision

namespace supervision {
namespace {

TEST(CpuSplit, SharesTheExactTimeByTheSamplesAndAddsUpToIt) {
  const struct {
    std::uint32_t cpu_time;
    std::int64_t user_samples, total_samples;
    std::uint32_t user, system;
  } cases[] = {
      {1000, 3, 4, 750, 250},
      {1000, 0, 4, 0, 1000},  // all in the kernel
      {1000, 4, 4, 1000, 0},  // all in the program
      {7, 0, 0, 7, 0},        // no tick yet: the user's, as the kernel has it
      {10, 1, 3, 3, 7},       // rounded, the rest is the system's
      {10, 5, 4, 10, 0},      // samples read a moment apart: never more than the whole
      {4294967295U, 1, 2, 2147483648U, 2147483647U},
      {0, 2, 3, 0, 0},
  };
  for (const auto& c : cases) {
    const cpu_split split = split_cpu_time(c.cpu_time, c.user_samples, c.total_samples);
    EXPECT_EQ(split.user, c.user) << c.cpu_time << " " << c.user_samples << "/" << c.total_samples;
    EXPECT_EQ(split.system, c.system) << c.cpu_time;
  }
}

}  // namespace
}  // namespace supervision

namespace supervision {
namespace {

TEST(EndOfRun, TellsHowTheProgramEnded) {
  const struct {
    const char* name;
    program_ending program;
    std::uint32_t exit_code;
    bool terminated;
  } cases[] = {
      {"exited", {.reaped = true, .exit_code = 3}, 3, false},
      // The kill came at its exit stop: its own exit stands.
      {"exited_by_itself_after_a_kill", {.reaped = true, .exit_code = 5, .killed = true}, 5, false},
      {"killed", {.reaped = true, .signal = SIGKILL, .killed = true}, 0, true},
      // A crash that the kill overtook is the kill's.
      {"killed_as_it_crashed", {.reaped = true, .signal = SIGSEGV, .killed = true}, 0, true},
      {"died_by_a_signal", {.reaped = true, .signal = SIGSEGV}, 128 + SIGSEGV, false},
      {"killed_from_outside", {.reaped = true, .signal = SIGKILL}, 128 + SIGKILL, false},
      {"out_of_memory_kill_in_the_group",
       {.reaped = true, .signal = SIGKILL, .memory_refused = true},
       0,
       true},
      {"refused_memory_then_crashed",
       {.reaped = true, .signal = SIGSEGV, .memory_refused = true},
       128 + SIGSEGV,
       false},
      {"lost", {}, 0, false},
      {"lost_after_a_kill", {.killed = true}, 0, true},
  };
  for (const auto& c : cases) {
    invoke_result result{};
    result.exit_code = 77;
    result.terminated = 1;
    write_end_of_run({}, c.program, result);
    EXPECT_EQ(result.exit_code, c.exit_code) << c.name;
    EXPECT_EQ(result.terminated, c.terminated ? 1 : 0) << c.name;
  }
}

TEST(EndOfRun, WritesTheFinalFiguresAndSplitsTheTimeOnlyWhenDetailed) {
  invoke_result result{};
  result.user_time = 1;
  result.system_time = 2;
  final_measurement figures{.cpu_time = 1000,
                            .wall_time = 1500,
                            .peak_memory = 4096,
                            .user_samples = 3,
                            .total_samples = 4};
  write_end_of_run(figures, {.reaped = true}, result);
  EXPECT_EQ(result.cpu_time, 1000u);
  EXPECT_EQ(result.wall_time, 1500u);
  EXPECT_EQ(result.peak_memory, 4096u);
  EXPECT_EQ(result.user_time, 1u);  // not written without a detailed result
  EXPECT_EQ(result.system_time, 2u);
  figures.detailed = true;
  write_end_of_run(figures, {.reaped = true}, result);
  EXPECT_EQ(result.user_time, 750u);
  EXPECT_EQ(result.system_time, 250u);
}

}  // namespace
}  // namespace supervision
