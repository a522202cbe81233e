#include "tandem/report.h"

#include <gtest/gtest.h>

#include <csignal>
#include <string>
#include <vector>

#include "command/run_policy.h"
#include "verdict/report.h"

namespace {

using tandem::print_report;

std::string report_of(const invoke_result& result, const invoke_params& params) {
  testing::internal::CaptureStdout();
  print_report(result, params);
  return testing::internal::GetCapturedStdout();
}

invoke_params user_params(std::uint32_t time_limit, std::uint32_t memory_limit) {
  invoke_params params{};
  params.time_limit = time_limit;
  params.memory_limit = memory_limit;
  params.idleness_limit = 10000;
  params.required_utilization = command::required_utilization;
  return params;
}

TEST(Report, TellsANormalEnd) {
  invoke_result result{};
  result.outcome = INVOKE_OK;
  result.exit_code = 7;
  result.cpu_time = 1234;
  result.wall_time = 1500;
  result.peak_memory = 3145728;
  EXPECT_EQ(report_of(result, user_params(2000, 268435456)),
            "User program successfully terminated\n"
            "  exit code:     7\n"
            "  time consumed: 1.23 of 2.00 sec\n"
            "  time passed:   1.50 sec\n"
            "  peak memory:   3145728 of 268435456 bytes\n");

  result.exit_code = 4294967295u;
  EXPECT_EQ(report_of(result, user_params(0, 0)),
            "User program successfully terminated\n"
            "  exit code:     4294967295\n"
            "  time consumed: 1.23 sec\n"
            "  time passed:   1.50 sec\n"
            "  peak memory:   3145728 bytes\n");
}

TEST(Report, TellsEachOtherOutcome) {
  char child_text[] = "Child process created";
  char start_text[] = "No such file or directory";
  struct outcome_case {
    std::int32_t outcome;
    std::uint32_t exception_code;
    char* text;
    std::string report;
  };
  const std::vector<outcome_case> cases = {
      {INVOKE_TIME_LIMIT, 0, nullptr,
       "Time limit exceeded\n"
       "Program failed to terminate within 2.00 sec\n"
       "Simulating time limit\n"},
      {INVOKE_MEMORY_LIMIT, 0, nullptr,
       "Memory limit exceeded\n"
       "Program tried to allocate more than 268435456 bytes\n"
       "Simulating memory limit\n"},
      {INVOKE_IDLENESS_LIMIT, 0, nullptr,
       "Idleness limit exceeded\n"
       "Program utilized less than 5.00% of processor time for more than 10.00 sec\n"
       "Simulating idleness limit\n"},
      {INVOKE_CRASH, 0xC0000094u, nullptr,
       "Crash\n"
       "  EXCEPTION_INT_DIVIDE_BY_ZERO\n"
       "Throwing exception down\n"},
      {INVOKE_CRASH, INVOKE_SIGNAL_CODE(SIGABRT), nullptr,
       "Crash\n"
       "  SIGABRT\n"
       "Throwing exception down\n"},
      {INVOKE_SECURITY_VIOLATION, 0, child_text, "Security violation: Child process created\n"},
      {INVOKE_SECURITY_VIOLATION, 0, start_text, "Security violation: No such file or directory\n"},
      {INVOKE_SECURITY_VIOLATION, 0, nullptr, "Security violation: no reason given\n"},
      {INVOKE_FAILED, 0, start_text, "Invocation failed: No such file or directory\n"},
      {INVOKE_FAILED, 0, nullptr, "Invocation failed: no reason given\n"},
      {-1, 0, start_text, "Invocation failed: No such file or directory\n"},
  };
  for (const outcome_case& c : cases) {
    invoke_result result{};
    result.outcome = c.outcome;
    result.exception_code = c.exception_code;
    result.text = c.text;
    EXPECT_EQ(report_of(result, user_params(2000, 268435456)), c.report);
  }
}

}  // namespace
