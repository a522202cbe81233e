#include <gtest/gtest.h>

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <limits>

#include "run_helpers.h"

namespace invoke_test {
namespace {

TEST(Arguments, NullResultWritesNothingAndSetsTheError) {
  const invoke_params params = no_limits();
  errno = 0;
  invoke(fixture("exit_with").c_str(), nullptr, &params, nullptr, nullptr);
  EXPECT_EQ(errno, INVOKE_ERROR_NULL_ARGUMENT);
}

TEST(Arguments, NullCommandLineOrParamsFail) {
  const invoke_params params = no_limits();
  const std::string command = fixture("exit_with");
  struct call {
    const char* command_line;
    const invoke_params* params;
  };
  for (const call& each :
       {call{nullptr, &params}, call{command.c_str(), nullptr}, call{nullptr, nullptr}}) {
    invoke_result result = untouched_result();
    errno = 0;
    invoke(each.command_line, nullptr, each.params, &result, nullptr);
    EXPECT_EQ(errno, INVOKE_ERROR_NULL_ARGUMENT);
    EXPECT_EQ(result.outcome, INVOKE_FAILED);
    ASSERT_NE(result.text, nullptr);
    EXPECT_STREQ(result.text, "One of the parameters is NULL");
    std::free(result.text);
    // Nothing else is written before the start.
    EXPECT_EQ(result.terminated, 0x5A);
    EXPECT_EQ(result.exit_code, 0xDEADBEEF);
    EXPECT_EQ(result.cpu_time, 0xDEADBEEF);
    EXPECT_EQ(result.wall_time, 0xDEADBEEF);
    EXPECT_EQ(result.peak_memory, 0xDEADBEEF);
  }
}

TEST(Arguments, RequiredUtilizationOutsideZeroToOneFails) {
  for (double utilization : {-0.0001, 1.0001, -std::numeric_limits<double>::infinity(),
                             std::numeric_limits<double>::infinity()}) {
    invoke_params params = no_limits();
    params.required_utilization = utilization;
    const run_record record = run(fixture("exit_with"), params);
    EXPECT_EQ(record.error, INVOKE_ERROR_BAD_UTILIZATION) << utilization;
    EXPECT_EQ(record.result.outcome, INVOKE_FAILED);
    EXPECT_EQ(record.text, "Invalid required utilization passed as the parameter");
    EXPECT_EQ(record.result.exit_code, 0xDEADBEEF);
  }
}

TEST(Arguments, RequiredUtilizationZeroOneAndNanAreAccepted) {
  for (double utilization : {0.0, 1.0, std::nan("")}) {
    invoke_params params = no_limits();
    params.required_utilization = utilization;
    const run_record record = run(fixture("exit_with") + " 3", params);
    EXPECT_EQ(record.result.outcome, INVOKE_OK) << utilization;
    EXPECT_EQ(record.result.exit_code, 3u);
    EXPECT_FALSE(record.has_text);
  }
}

}  // namespace
}  // namespace invoke_test
