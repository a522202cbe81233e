#include "platform/process_meter.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include "platform/error_text.h"

namespace platform {
namespace {

TEST(ParseMemoryUsage, ReadsResidentSetAndPeakInBytes) {
  const auto usage = parse_memory_usage(
      "Name:\tx\nVmPeak:\t  9999 kB\nVmHWM:\t    2048 kB\nVmRSS:\t    1024 kB\nRssAnon: 7 kB\n");
  ASSERT_TRUE(usage);
  EXPECT_EQ(usage->resident, 1024u * 1024);
  EXPECT_EQ(usage->peak_resident, 2048u * 1024);
}

TEST(ParseMemoryUsage, NothingWhenTheThreadHasNoMemory) {
  // The status of a first thread that has exited while others run.
  EXPECT_FALSE(parse_memory_usage("Name:\tx\nState:\tZ (zombie)\nThreads:\t2\n"));
  // A key must start its line.
  EXPECT_FALSE(parse_memory_usage("Name:\tVmRSS: 5 kB VmHWM: 5 kB\n"));
}

TEST(ParseMemoryUsage, SizesOver4GiBSaturate) {
  const auto usage = parse_memory_usage("VmHWM:\t4294968 kB\nVmRSS:\t18446744073709551 kB\n");
  ASSERT_TRUE(usage);
  EXPECT_EQ(usage->peak_resident, 4294967295u);
  EXPECT_EQ(usage->resident, 4294967295u);
  EXPECT_EQ(saturated_bytes(4294967295u), 4294967295u);
  EXPECT_EQ(saturated_bytes(4294967296u), 4294967295u);
  EXPECT_EQ(saturated_bytes(12), 12u);
}

TEST(ProcessMeter, MeasuresTheCallingProcess) {
  process_meter meter(getpid());
  volatile unsigned long spin = 0;
  for (int i = 0; i < 1000000; ++i) spin = spin + 1;
  const auto cpu = meter.cpu_time_ns();
  ASSERT_TRUE(cpu);
  EXPECT_GT(*cpu, 0);
  const auto usage = meter.memory(0);
  ASSERT_TRUE(usage);
  EXPECT_GT(usage->resident, 0u);
  EXPECT_GE(usage->peak_resident, usage->resident);
}

TEST(SystemErrorText, IsTheSystemsTextWithoutLineEnd) {
  char* text = system_error_text(ENOENT);
  ASSERT_NE(text, nullptr);
  EXPECT_STREQ(text, "No such file or directory");
  std::free(text);
  text = system_error_text(123456);  // no message of its own
  ASSERT_NE(text, nullptr);
  EXPECT_STREQ(text, "Unknown error 123456");
  std::free(text);
}

}  // namespace
}  // namespace platform
