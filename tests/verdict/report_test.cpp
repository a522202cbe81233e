#include "verdict/report.h"

#include <gtest/gtest.h>

#include <csignal>
#include <string>
#include <vector>

namespace {

using verdict::exception_line;
using verdict::format_fixed;
using verdict::seconds_text;

TEST(Report, FormatsFixedRoundingHalfAwayFromZero) {
  struct fixed_case {
    float value;
    int width;
    int precision;
    const char* text;
  };
  const std::vector<fixed_case> cases = {
      {0.125f, 0, 2, "0.13"},    // a binary tie: printf would give 0.12
      {0.625f, 0, 2, "0.63"},    // and 0.62
      {-0.125f, 0, 2, "-0.13"},  // away from zero on the negative side too
      {1.234f, 0, 2, "1.23"},
      {0.995f, 0, 2, "1.00"},  // just above the tie: carries into
                               // the units
      {9.995f, 0, 2, "9.99"},  // just below it
      {99.999f, 0, 2, "100.00"},
      {2.5f, 0, 0, "3"},
      {0.5f, 0, 0, "1"},
      {1.5f, 8, 2, "    1.50"},
      {12345.5f, 3, 1, "12345.5"},
      {0.0f, 0, 2, "0.00"},
      {4294967.5f, 0, 2, "4294967.50"},
  };
  for (const fixed_case& c : cases) {
    EXPECT_EQ(format_fixed(c.value, c.width, c.precision), c.text) << c.text;
  }
}

TEST(Report, WritesMillisecondsAsSecondsThroughSinglePrecision) {
  const std::vector<std::pair<std::uint32_t, const char*>> cases = {
      {0, "0.00"},    {125, "0.13"},    {625, "0.63"}, {1234, "1.23"}, {1500, "1.50"},
      {2000, "2.00"}, {10000, "10.00"}, {5, "0.00"},   {135, "0.14"},  {4294967295u, "4294967.50"},
  };
  for (const auto& [milliseconds, text] : cases) {
    EXPECT_EQ(seconds_text(milliseconds), text) << milliseconds;
  }
}

TEST(Report, NamesExceptionCodes) {
  const std::vector<std::pair<std::uint32_t, const char*>> cases = {
      {0xC0000005u, "  EXCEPTION_ACCESS_VIOLATION"},
      {0xC0000094u, "  EXCEPTION_INT_DIVIDE_BY_ZERO"},
      {0x80000004u, "  EXCEPTION_SINGLE_STEP"},
      {0xC00000FDu, "  EXCEPTION_STACK_OVERFLOW"},
      {0xE06D7363u, "  Unknown exception: e06d7363"},
      {0u, "  Unknown exception: 0"},
      {INVOKE_SIGNAL_CODE(SIGABRT), "  SIGABRT"},
      {INVOKE_SIGNAL_CODE(SIGKILL), "  SIGKILL"},
      {INVOKE_SIGNAL_CODE(SIGSYS), "  SIGSYS"},
  };
  for (const auto& [code, line] : cases) {
    EXPECT_EQ(exception_line(code), line) << std::hex << code;
  }
}

}  // namespace
