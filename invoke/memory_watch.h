#pragma once

// The memory watch of one run: it reads the program's memory into its figures
// (memory_figures), from the program's own status and, with a memory group,
// from the group, and notes whether the kernel refused the program memory
// past the limit (an out-of-memory kill in the group). It finds no limit
// itself: its figures and facts go into each measurement, and the
// accounting pass decides.

#include <sys/types.h>

#include <cstdint>

#include "invoke/memory_figures.h"
#include "invoke/tracees.h"
#include "platform/box.h"
#include "platform/memory_cgroup.h"
#include "platform/process_meter.h"

namespace supervision {

class memory_watch {
 public:
  // `program` is read through `meter`, or through another of its threads in
  // `tracees` once its first thread has ended; `group`, when not null, is
  // its memory group, limited to `limit` bytes.
  memory_watch(pid_t program, std::uint32_t limit, platform::process_meter& meter,
               const tracee_table& tracees, platform::memory_cgroup* group);

  memory_watch(const memory_watch&) = delete;
  memory_watch& operator=(const memory_watch&) = delete;

  // A reading of the program's own status, as between two measurements.
  void read();
  // The files of the program's box (its /tmp and /dev/shm, tmpfs) count as
  // its memory, less the shared memory of its resident set (such files
  // mapped, counted already).
  void count_files_of(platform::box* box) { box_ = box; }
  // The memory part of a measurement: with the program still there, a
  // reading and the group's own memory (without the page cache of files it
  // only read: it holds what the resident set does not show, memory files,
  // shared memory, page tables, and whatever any further process holds; the
  // larger figure stands); in any case, whether the kernel has killed in the
  // group for want of memory.
  void measure(bool program_reaped);
  // A death by SIGKILL that the supervisor did not send: whether the kernel
  // killed in the group for want of memory. It counts that kill just after
  // sending the signal, so a death seen at once may come before its count:
  // waits for the count a little (only this case waits).
  bool killed_for_memory();

  // The window of an exec by a thread of `process`. At its entry (the
  // seccomp filter stops every execve and execveat there, while the memory
  // is still there) the program's peak is read first, as the exec's event
  // comes after the old image is gone with its peak: true when the exec is
  // the program's, whose return must then be seen (resume it to the call's
  // exit), or a reset of the peak would go unseen for the rest of the run.
  bool exec_entry(pid_t process);
  // The program's exec returned: it failed, and the image goes on.
  void exec_failed(pid_t process) {
    if (process == program_) figures_.exec_failed();
  }
  // The exec is done: the program's new image starts its own peak from nothing.
  void exec_done(pid_t process) {
    if (process == program_) figures_.exec_done();
  }
  void program_gone() { figures_.program_gone(); }

  const memory_figures& figures() const { return figures_; }
  // When the latest reading was tried, on the monotonic clock, whether or
  // not it gave figures (a process whose threads are all ending has none to
  // give: trying again at every event would only cost).
  std::int64_t tried_ns() const { return tried_ns_; }
  // The kernel refused the group a charge past the limit (it killed in the
  // group for want of memory); the peak is then at least the limit and a page.
  bool refused() const { return refused_; }

 private:
  void note_refusal();

  const pid_t program_;
  const std::uint32_t limit_;
  platform::process_meter& meter_;
  const tracee_table& tracees_;
  platform::memory_cgroup* const group_;  // null: no memory group
  platform::box* box_ = nullptr;          // null: no box
  memory_figures figures_;
  std::int64_t tried_ns_ = 0;
  bool refused_ = false;
};

}  // namespace supervision
