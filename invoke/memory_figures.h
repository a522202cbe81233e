#pragma once

// The program's memory figures, from its readings: what it holds now, its
// peak, how fast it grew, and whether its peak was seen to be reset. Pure:
// the memory watch (memory_watch.h) feeds it readings.

#include <cstdint>

#include "platform/process_meter.h"

namespace supervision {

class memory_figures {
 public:
  // A reading of the program's own status at `now_ns`. The memory counted is
  // the resident set plus the page tables (memory the program holds as
  // surely, and can make without a resident page to show for it). Its peak
  // is the largest such sum seen, where the resident part is the kernel's
  // own high-water mark of the image (VmHWM), so that a resident peak
  // between two readings counts; the page tables have no such mark and count
  // as read. `outside`: memory the program holds outside its resident set
  // and page tables (its box's files), counted like the page tables.
  void read(const platform::memory_usage& usage, std::int64_t now_ns, std::uint32_t outside = 0);
  // One more reading of the program's memory by other means (its memory
  // group's): the larger figure stands.
  void add_reading(std::uint64_t bytes);
  // The peak is at least `bytes` (a charge the kernel refused).
  void raise_peak(std::uint64_t bytes);

  // From an execve's entry to its event the high-water mark read may already
  // be the new image's; a new image starts its own peak from nothing. An
  // exec that failed leaves the image as it was, watched as before.
  void exec_entered() { ++execs_under_way_; }
  void exec_failed() {
    if (execs_under_way_ > 0) --execs_under_way_;
  }
  void exec_done();
  // The program is gone: it holds nothing any more.
  void program_gone() { now_ = 0; }

  std::uint32_t now() const { return now_; }
  std::uint32_t peak() const { return peak_; }
  // Bytes a second between the latest two readings; 0 when it did not grow.
  double latest_growth() const { return latest_growth_; }
  // When the latest reading of the program's own status was taken.
  std::int64_t read_ns() const { return read_ns_; }
  // A high-water mark was seen to go down (/proc/<pid>/clear_refs, where the
  // containment cannot refuse it).
  bool reset_seen() const { return reset_seen_; }

 private:
  std::uint32_t now_ = 0;
  std::uint32_t peak_ = 0;
  std::int64_t read_ns_ = 0;
  double latest_growth_ = 0;
  std::uint32_t image_peak_ = 0;  // the largest VmHWM of the current image
  bool reset_seen_ = false;
  int execs_under_way_ = 0;  // entered, neither done nor failed (one per thread)
};

}  // namespace supervision
