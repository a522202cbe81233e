#pragma once

// The measuring of one run: the CPU time of the program (its process CPU
// clock: its own threads, never its children) and of every further process
// (each one's own, those that ended included), the program's memory through
// the memory watch, and the wall time since the program was made. It finds
// no limit itself: its latest measurement goes to the accounting pass.

#include <sys/types.h>

#include <cstdint>

#include "invoke/accounting.h"
#include "invoke/further_processes.h"
#include "invoke/invoke.h"
#include "invoke/memory_watch.h"
#include "invoke/tracees.h"
#include "platform/box.h"
#include "platform/memory_cgroup.h"
#include "platform/process_meter.h"

namespace supervision {

class run_meter {
 public:
  // `program` was made at `creation_ns` on the monotonic clock; `group` and
  // `box`, when not null, are its memory group and its box (whose files
  // count as its memory).
  run_meter(pid_t program, std::int64_t creation_ns, const invoke_params& params,
            const tracee_table& tracees, platform::memory_cgroup* group, platform::box* box);

  run_meter(const run_meter&) = delete;
  run_meter& operator=(const run_meter&) = delete;

  // Null when every limit of the run can be measured; else why one cannot,
  // a failure text for the result.
  char* unmeasurable_limit();

  // Takes a new measurement of the run. A reading that fails keeps the one
  // before; once the program is gone (reaped, or lost) its figures stand.
  void measure(bool program_gone);
  // Reads the program's memory between two measurements; true when the
  // memory limit is passed and the accounting pass must come at once.
  bool watch_memory(bool program_gone);

  // The latest measurement, with the memory watch's latest figures and facts.
  measurement latest() const;
  // When the latest measurement was taken, on the monotonic clock.
  std::int64_t measured_ns() const { return measured_ns_; }
  // The run's final figures: those of the latest measurement.
  final_measurement final_figures() const;

  // The program's first thread is at its exit stop: its figures are read
  // while it is still there. Its CPU time is read on that thread from then
  // on, which is not reaped before the program's last thread.
  void program_exiting();
  bool program_first_thread_exited() const { return program_first_thread_exited_; }
  // The program has been reaped: it holds no memory any more.
  void program_reaped() { memory_.program_gone(); }

  // A further process made, at its exit stop (its last reading), reaped.
  void further_process_made(pid_t pid) { further_cpu_.add(pid); }
  void further_process_exiting(pid_t pid) { further_cpu_.read(pid); }
  void further_process_reaped(pid_t pid) { further_cpu_.ended(pid); }

  memory_watch& memory() { return memory_; }
  const memory_watch& memory() const { return memory_; }

 private:
  const std::int64_t creation_ns_;
  const invoke_params& params_;
  // With INVOKE_DETAILED_RESULT: the tick samples taken with the CPU time,
  // which split it into user and system time.
  const bool detailed_;
  platform::process_meter meter_;
  further_processes_cpu further_cpu_;
  memory_watch memory_;

  // The latest measurement; a failed reading keeps the one before.
  std::int64_t measured_ns_ = 0;
  std::uint32_t wall_time_ = 0;
  std::uint32_t cpu_time_ = 0;       // the run's: the program's and its further processes'
  std::int64_t program_cpu_ns_ = 0;  // the program's own
  platform::process_meter::cpu_samples cpu_samples_{};
  bool program_first_thread_exited_ = false;
};

}  // namespace supervision
