#include <gtest/gtest.h>

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>

#include "processor.h"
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

namespace invoke_test {
namespace {

// A caller built against the first layout (a 72-byte params record, a 40-byte
// result) sets none of the bits of the appended fields: invoke must neither
// read past its params nor write past its result, whatever lies there.
TEST(Records, TheFirstLayoutIsNeitherReadNorWrittenPastItsEnd) {
  constexpr std::size_t first_params = 72;
  constexpr std::size_t first_result = 40;
  for (const std::string& command : {fixture("exit_with") + " 0", std::string("/nonexistent/x")}) {
    SCOPED_TRACE(command);
    alignas(invoke_params) unsigned char params_bytes[sizeof(invoke_params)];
    std::memset(params_bytes, 0xFF, sizeof params_bytes);  // what lies after an old record
    const invoke_params first = no_limits();
    std::memcpy(params_bytes, &first, first_params);
    alignas(invoke_result) unsigned char result_bytes[sizeof(invoke_result)];
    std::memset(result_bytes, 0xA5, sizeof result_bytes);
    invoke_result* result = reinterpret_cast<invoke_result*>(result_bytes);
    invoke(command.c_str(), nullptr, reinterpret_cast<const invoke_params*>(params_bytes), result,
           nullptr);
    EXPECT_NE(result->outcome, INVOKE_FAILED);
    std::free(result->text);
    for (std::size_t at = first_result; at < sizeof result_bytes; ++at) {
      EXPECT_EQ(result_bytes[at], 0xA5) << "byte " << at;
    }
  }
}

// With the detailed result: a program that cannot be started is told from a
// run that could, and the CPU time is split into parts that add up to it.
TEST(Records, TheDetailedResultTellsARefusedStartAndSplitsTheCpuTime) {
  invoke_params params = no_limits();
  params.flags = INVOKE_DETAILED_RESULT;
  const struct {
    std::string command;
    bool refused;
  } cases[] = {
      {"/nonexistent/program", true},
      {"no-such-program-on-the-path", true},
      {fixture("spin") + " 200", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.command);
    const run_record record = run(c.command, params);
    EXPECT_EQ(record.result.start_refused, c.refused ? 1 : 0);
    if (c.refused) {
      EXPECT_EQ(record.result.outcome, INVOKE_SECURITY_VIOLATION);
      continue;
    }
    EXPECT_EQ(record.result.outcome, INVOKE_OK);
    EXPECT_EQ(record.result.user_time + record.result.system_time, record.result.cpu_time);
    // A spin is the user's; an emulated processor charges its own translation
    // and page faults where it will: there, only that the user's was counted.
    if (support::emulated_processor().empty()) {
      EXPECT_GT(record.result.user_time, record.result.system_time);
    } else {
      EXPECT_GT(record.result.user_time, 0u);
    }
  }
}

}  // namespace
}  // namespace invoke_test
