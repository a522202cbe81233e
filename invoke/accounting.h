#pragma once

// The accounting pass: what one new measurement of the program does to the
// running status, the outcome and the stop request; and the end of the run
// as the result tells it. Pure: no process needed.

#include <cstdint>
#include <optional>

#include "invoke/invoke.h"

namespace supervision {

// One measurement of the program, in the status's units (ms and bytes), with
// two facts of its memory that no figure shows.
struct measurement {
  std::uint32_t cpu_time = 0;
  std::uint32_t wall_time = 0;
  std::uint32_t memory = 0;
  std::uint32_t peak_memory = 0;
  // The kernel refused the program memory past the limit (an out-of-memory
  // kill in its memory group).
  bool memory_refused = false;
  // A peak of the program was seen to go down: the peak it reached cannot be
  // known any more.
  bool peak_reset = false;
};

struct pass_result {
  invoke_status status;                 // the status brought up to date
  std::optional<std::int32_t> outcome;  // a limit's outcome, when one was found exceeded
  bool stop = false;                    // a limit asks for the program's end
};

// Takes the new measurement into `previous`: utilization over the interval
// since the previous pass (kept when the wall time did not move), idle time
// (grows while utilization is below the requirement, else back to 0), then the
// idleness, time and memory limits in that order, a later one overwriting an
// earlier one's outcome. All times and sizes compare as 32-bit unsigned
// numbers; a limit of 0 is no limit; a NaN requirement never counts as idle.
pass_result accounting_pass(const invoke_status& previous, const measurement& now,
                            const invoke_params& params);

// Whether `now` passes `memory_limit` (0: no limit): a peak above it, a
// refusal by the kernel, or a peak reset, which is taken to have passed it.
// The accounting pass's memory check, also asked between two passes.
bool memory_limit_passed(const measurement& now, std::uint32_t memory_limit);

// `cpu_time` (ms) split into user and system time by the kernel's tick
// samples of each (any unit, the same for both): {user, system}, adding up
// to cpu_time. With no sample at all the time is the user's, as the kernel
// itself reports it.
struct cpu_split {
  std::uint32_t user = 0;
  std::uint32_t system = 0;
};
cpu_split split_cpu_time(std::uint32_t cpu_time, std::int64_t user_samples,
                         std::int64_t total_samples);

// How the program came to its end, as its supervision saw it.
struct program_ending {
  bool reaped = false;          // its end was seen; else it was lost: nothing was left to wait for
  int signal = 0;               // the signal that ended it; 0: it exited...
  int exit_code = 0;            // ...with this code
  bool killed = false;          // the run's end sent it SIGKILL before it was reaped
  bool memory_refused = false;  // the kernel killed in its memory group for want of memory
};

// The run's final measurement; with a detailed result, the kernel's tick
// samples of its CPU time (see split_cpu_time).
struct final_measurement {
  std::uint32_t cpu_time = 0;
  std::uint32_t wall_time = 0;
  std::uint32_t peak_memory = 0;
  bool detailed = false;
  std::int64_t user_samples = 0;
  std::int64_t total_samples = 0;
};

// Writes the end of the run into `result`: the final figures (with a
// detailed result, the CPU time split into user and system time), the
// program's exit code and whether it was terminated. A program killed by
// the run's end is terminated (exit code 0), unless it reached its own exit
// before the kill took effect: its exit code stands. The kernel's
// out-of-memory kill in the group enforced the run's own limit: a program
// that died by it was terminated too. Any other death by a signal is exit
// code 128 plus the signal; a program lost unseen exited with 0.
void write_end_of_run(const final_measurement& figures, const program_ending& program,
                      invoke_result& result);

}  // namespace supervision
