#include "invoke/memory_figures.h"

#include <algorithm>

namespace supervision {

namespace {

// A peak of an image (VmHWM) read this much lower than before was reset: the
// kernel's own count may come back a little lower from one reading to the
// next, by what its processors have not yet added up.
constexpr std::uint32_t peak_reset_slack = 4u << 20;

}  // namespace

void memory_figures::read(const platform::memory_usage& usage, std::int64_t now_ns,
                          std::uint32_t outside) {
  const std::uint64_t used = std::uint64_t{usage.resident} + usage.page_tables + outside;
  // The latest growth only: the worst case per thread is always assumed
  // anyway, and a climb faster than that shows again at every reading.
  latest_growth_ = 0;
  if (read_ns_ != 0 && now_ns > read_ns_ && used > now_) {
    latest_growth_ =
        static_cast<double>(used - now_) * 1e9 / static_cast<double>(now_ns - read_ns_);
  }
  read_ns_ = now_ns;
  now_ = platform::saturated_bytes(used);
  // The peak of an image only grows: one read lower was reset. An exec under
  // way may already have put a new image in place.
  if (execs_under_way_ > 0) {
    image_peak_ = usage.peak_resident;
  } else if (usage.peak_resident + std::uint64_t{peak_reset_slack} < image_peak_) {
    reset_seen_ = true;
  }
  image_peak_ = std::max(image_peak_, usage.peak_resident);
  const std::uint32_t peak =
      platform::saturated_bytes(std::uint64_t{usage.peak_resident} + usage.page_tables + outside);
  peak_ = std::max({peak_, now_, peak});
}

void memory_figures::add_reading(std::uint64_t bytes) {
  const std::uint32_t saturated = platform::saturated_bytes(bytes);
  now_ = std::max(now_, saturated);
  peak_ = std::max(peak_, saturated);
}

void memory_figures::raise_peak(std::uint64_t bytes) {
  peak_ = std::max(peak_, platform::saturated_bytes(bytes));
}

void memory_figures::exec_done() {
  image_peak_ = 0;
  execs_under_way_ = 0;  // the other threads' execs ended with their threads
}

}  // namespace supervision
