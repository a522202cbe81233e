#pragma once

#include <cstdint>
#include <optional>

#include "invoke/invoke.h"

namespace command {

// A per-process CPU limit (RLIMIT_CPU) in milliseconds, 0 for none. The
// kernel sends SIGXCPU when the process's CPU time reaches the soft limit and
// SIGKILL when it reaches the hard one (only while the soft one is set).
// `lag_ms`: how far the CPU time that the supervisor reports for a program
// killed so may lie below the limit. It reads the time at its polls, about
// every 100 ms of wall time, and a program killed between two polls keeps the
// figure of the last one: 100 ms of CPU for each processor it may run on,
// doubled for a poll that comes late on a loaded machine.
struct cpu_rlimit {
  std::uint64_t soft_ms = 0;
  std::uint64_t hard_ms = 0;
  std::uint64_t lag_ms = 0;
};

// The process's own CPU limit, which every program it starts inherits, with
// the lag for the processors it may use.
cpu_rlimit inherited_cpu_rlimit();

// The limit of `soft` and `hard` seconds (RLIM_INFINITY: none) with the lag
// for `processors` processors.
cpu_rlimit cpu_rlimit_of(std::uint64_t soft, std::uint64_t hard, int processors);

// The processors that this process may run on (its affinity, which an outer
// judge or a cpuset may narrow); 1 when it cannot be read.
int usable_processors();

// True for the codes of the two signals that a CPU limit sends.
bool is_cpu_limit_signal_code(std::uint32_t code);

// A crash of the program that is the kill of a CPU limit.
struct cpu_limit_kill {
  std::uint32_t time_limit = 0;  // ms: the limit the report names
  bool by_inherited_limit = false;
};

// When a crash of the program is the kill of a CPU limit, the time limit it
// stands for: the command's own `time_limit` when the program's CPU time had
// reached it, else the inherited limit that the kernel enforced. The signal
// must be one that a CPU limit sends. It is the inherited limit's kill when
// the signal is that limit's own (SIGXCPU at the soft limit, SIGKILL at the
// hard one) and the CPU time had reached that limit, less `lag_ms`; a program
// that raises either signal itself before its time is up stays a crash.
// Empty for every other result.
std::optional<cpu_limit_kill> time_limit_of_cpu_kill(const invoke_result& result,
                                                     std::uint32_t time_limit,
                                                     const cpu_rlimit& inherited);

// Turns such a kill into the time limit it is: the outcome becomes
// INVOKE_TIME_LIMIT, and the limit the report names is returned in place of
// `time_limit` (which is returned for every other result). The signal's code
// stays in `exception_code` when the inherited limit dealt the kill, for the
// reproduction to end with the same signal at once (the command has the same
// limit, and its spin would only meet it later); otherwise it is cleared, and
// the reproduction spins like after any time limit.
std::uint32_t name_cpu_limit_kill(invoke_result& result, std::uint32_t time_limit,
                                  const cpu_rlimit& inherited);

}  // namespace command
