#include "invoke/memory_watch.h"

#include "platform/monotonic_clock.h"

namespace supervision {
namespace {

// The memory group's charges are in pages.
constexpr std::uint64_t page_size = 4096;

// How long a death by SIGKILL in a memory group waits for the kernel's count
// of its out-of-memory kill (see killed_for_memory).
constexpr std::int64_t oom_count_patience_ns = 100'000'000;

}  // namespace

memory_watch::memory_watch(pid_t program, std::uint32_t limit, platform::process_meter& meter,
                           const tracee_table& tracees, platform::memory_cgroup* group)
    : program_(program), limit_(limit), meter_(meter), tracees_(tracees), group_(group) {}

void memory_watch::read() {
  const std::int64_t now = platform::monotonic_ns();
  tried_ns_ = now;
  auto usage = meter_.memory();
  if (!usage) {
    // The first thread has ended while others run: ask one of those.
    if (const pid_t other = tracees_.oldest_other_thread(program_)) {
      usage = meter_.memory_of_thread(other);
    }
  }
  if (!usage) return;
  // The box's files, but for those the program maps (already resident).
  std::uint32_t outside = 0;
  if (box_ != nullptr) {
    const std::uint64_t files = box_->file_bytes();
    if (files > usage->shared) outside = platform::saturated_bytes(files - usage->shared);
  }
  figures_.read(*usage, now, outside);
}

void memory_watch::measure(bool program_reaped) {
  note_refusal();
  if (program_reaped) return;
  read();
  if (group_ == nullptr) return;
  if (const auto own = group_->own_memory()) figures_.add_reading(*own);
}

bool memory_watch::killed_for_memory() {
  if (group_ == nullptr) return false;
  if (!refused_ && group_->out_of_memory_kill(oom_count_patience_ns)) note_refusal();
  return refused_;
}

bool memory_watch::exec_entry(pid_t process) {
  if (process != program_) return false;
  read();
  figures_.exec_entered();
  return true;
}

// The kernel refused a charge that would have taken the group past the
// limit by at least a page: the peak is at least that.
void memory_watch::note_refusal() {
  if (group_ == nullptr || refused_ || !group_->out_of_memory_kill(0)) return;
  refused_ = true;
  figures_.raise_peak(std::uint64_t{limit_} + page_size);
}

}  // namespace supervision
