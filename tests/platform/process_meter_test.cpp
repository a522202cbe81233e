#include "platform/process_meter.h"

#include <gtest/gtest.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <string>

#include "platform/error_text.h"

namespace platform {
namespace {

TEST(ParseMemoryUsage, ReadsResidentSetPeakAndPageTablesInBytes) {
  const auto usage = parse_memory_usage(
      "Name:\tx\nVmPeak:\t  9999 kB\nVmHWM:\t    2048 kB\nVmRSS:\t    1024 "
      "kB\nRssAnon: 7 kB\nVmPTE:\t      52 kB\n");
  ASSERT_TRUE(usage);
  EXPECT_EQ(usage->resident, 1024u * 1024);
  EXPECT_EQ(usage->peak_resident, 2048u * 1024);
  EXPECT_EQ(usage->page_tables, 52u * 1024);
  // A kernel that does not show the page tables: none counted.
  EXPECT_EQ(parse_memory_usage("VmHWM:\t2 kB\nVmRSS:\t1 kB\n")->page_tables, 0u);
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

std::int64_t process_cpu_ns() {
  timespec used;
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &used);
  return used.tv_sec * 1'000'000'000LL + used.tv_nsec;
}

void spin_for_cpu_ns(std::int64_t ns) {
  const std::int64_t until = process_cpu_ns() + ns;
  while (process_cpu_ns() < until) {
  }
}

constexpr std::int64_t ms = 1'000'000;

TEST(ProcessMeter, CpuTimeIsTheProcesssOwnNotItsChildrens) {
  process_meter meter(getpid());
  const auto before = meter.cpu_time_ns();
  ASSERT_TRUE(before);
  spin_for_cpu_ns(50 * ms);
  // A child that computes 200 ms, waited for: its time is not ours.
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    spin_for_cpu_ns(200 * ms);
    _exit(0);
  }
  ASSERT_EQ(waitpid(child, nullptr, 0), child);
  const auto after = meter.cpu_time_ns();
  ASSERT_TRUE(after);
  EXPECT_GE(*after - *before, 50 * ms);
  EXPECT_LT(*after - *before, 150 * ms);
  EXPECT_EQ(meter.cpu_clock_error(), 0);
}

TEST(ProcessMeter, ResidentSetGrowsByWhatIsTouchedAndThePeakStays) {
  process_meter meter(getpid());
  const auto before = meter.memory();
  ASSERT_TRUE(before);
  constexpr std::size_t size = 32 << 20;
  auto* block = static_cast<volatile char*>(
      mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
  ASSERT_NE(block, MAP_FAILED);
  for (std::size_t at = 0; at < size; at += 4096) block[at] = 1;
  const auto touched = meter.memory();
  munmap(const_cast<char*>(block), size);
  const auto freed = meter.memory();
  ASSERT_TRUE(touched && freed);
  // The kernel's counts are per-CPU sums, exact to a few pages only.
  constexpr std::uint32_t slack = 1 << 20;
  EXPECT_GE(touched->resident, before->resident + size - slack);
  EXPECT_GE(touched->peak_resident, touched->resident);
  // Gone from the resident set, still in the peak.
  EXPECT_LE(freed->resident, touched->resident - size + slack);
  EXPECT_GE(freed->peak_resident, before->resident + size - slack);
  EXPECT_EQ(meter.memory_error(), 0);
}

TEST(ProcessMeter, AProcessThatIsGoneCannotBeMeasured) {
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) _exit(0);
  ASSERT_EQ(waitpid(child, nullptr, 0), child);
  process_meter meter(child);
  EXPECT_FALSE(meter.cpu_time_ns());
  EXPECT_NE(meter.cpu_clock_error(), 0);
  EXPECT_FALSE(meter.memory());
  EXPECT_EQ(meter.memory_error(), ENOENT);
  EXPECT_EQ(meter.status_path(), "/proc/" + std::to_string(child) + "/status");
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
