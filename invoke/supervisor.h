#pragma once

#include <sys/types.h>

#include <cstdint>

#include "invoke/invoke.h"
#include "platform/box.h"
#include "platform/memory_cgroup.h"
#include "platform/tracee_wait.h"

namespace supervision {

// Supervises `program`, a tracee of the calling thread stopped at its first
// exec and created at `creation_ns` on the monotonic clock, until it and every
// further process it was allowed to create have ended, then fills the
// end-of-run fields of `result`. `timer` breaks the waits; the wake signal
// must be blocked on the calling thread (platform::wake_signal_scope).
// `group`, when not null, is the memory group the program was put into: its
// own memory counts toward the peak, and an out-of-memory kill in it is the
// memory limit. `box`, when not null, holds the program's namespaces: its
// end ends every process of the run, and its /tmp and /dev/shm count as
// the program's memory.
void supervise(pid_t program, std::int64_t creation_ns, const invoke_params& params,
               invoke_callback callback, invoke_result& result, platform::wake_timer& timer,
               platform::memory_cgroup* group, platform::box* box = nullptr);

}  // namespace supervision
