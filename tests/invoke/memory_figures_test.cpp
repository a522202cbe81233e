#include "invoke/memory_figures.h"

#include <gtest/gtest.h>

namespace supervision {
namespace {

constexpr std::uint32_t mib = 1024 * 1024;
constexpr std::int64_t ms = 1'000'000;

platform::memory_usage usage(std::uint32_t resident, std::uint32_t peak,
                             std::uint32_t page_tables = 0) {
  return {resident, peak, page_tables};
}

TEST(MemoryFigures, GrowthIsTheBytesGainedOverTheTimeBetweenTwoReadings) {
  memory_figures figures;
  figures.read(usage(10 * mib, 10 * mib), 1000 * ms);
  EXPECT_EQ(figures.latest_growth(), 0);  // one reading: no growth yet
  // 30 MiB more 10 ms later: 3000 MiB a second.
  figures.read(usage(40 * mib, 40 * mib), 1010 * ms);
  EXPECT_DOUBLE_EQ(figures.latest_growth(), 3000.0 * mib);
  EXPECT_EQ(figures.read_ns(), 1010 * ms);
  // Less than before is no growth, and the peak stays.
  figures.read(usage(20 * mib, 40 * mib), 1020 * ms);
  EXPECT_EQ(figures.latest_growth(), 0);
  EXPECT_EQ(figures.now(), 20 * mib);
  EXPECT_EQ(figures.peak(), 40 * mib);
}

TEST(MemoryFigures, CountThePageTablesWithTheResidentSetAndItsPeak) {
  memory_figures figures;
  figures.read(usage(10 * mib, 30 * mib, 2 * mib), 1 * ms);
  EXPECT_EQ(figures.now(), 12 * mib);
  EXPECT_EQ(figures.peak(), 32 * mib);
  // Another reading (the group's) stands where it is larger.
  figures.add_reading(50 * mib);
  EXPECT_EQ(figures.now(), 50 * mib);
  EXPECT_EQ(figures.peak(), 50 * mib);
  figures.raise_peak(60 * mib);
  EXPECT_EQ(figures.peak(), 60 * mib);
  figures.raise_peak(1 * mib);
  EXPECT_EQ(figures.peak(), 60 * mib);
}

TEST(MemoryFigures, APeakReadLowerBeyondTheSlackIsAReset) {
  memory_figures figures;
  figures.read(usage(100 * mib, 100 * mib), 1 * ms);
  // The kernel's count may come back a little lower: not a reset.
  figures.read(usage(97 * mib, 97 * mib), 2 * ms);
  EXPECT_FALSE(figures.reset_seen());
  figures.read(usage(10 * mib, 10 * mib), 3 * ms);
  EXPECT_TRUE(figures.reset_seen());
  EXPECT_EQ(figures.peak(), 100 * mib);
}

TEST(MemoryFigures, ANewImageStartsItsOwnPeakWithoutAReset) {
  memory_figures figures;
  figures.read(usage(100 * mib, 100 * mib), 1 * ms);
  figures.exec_entered();
  figures.read(usage(1 * mib, 1 * mib), 2 * ms);  // already the new image
  figures.exec_done();
  figures.read(usage(2 * mib, 2 * mib), 3 * ms);
  EXPECT_FALSE(figures.reset_seen());
  EXPECT_EQ(figures.peak(), 100 * mib);
  figures.program_gone();
  EXPECT_EQ(figures.now(), 0u);
}

}  // namespace
}  // namespace supervision
