#pragma once

// Ending a child or tracee of the calling thread and reaping it, so that
// nothing of a start that failed, or of a box that ends, is left behind.

#include <sys/types.h>

namespace platform {

// Whose ends the wait takes on its way to `pid`'s.
enum class reaped_on_the_way {
  none,      // `pid`'s alone
  everyone,  // any child or tracee of the calling thread (a box's init ends
             // only once every process of its box is reaped, tracees by
             // their tracer)
};

// Kills `pid` (not yet reaped, so the pid is still its own) and waits until
// it is reaped, letting it and every other stopped one on from any stop.
// Returns early only when the calling thread has nothing left to wait for.
void kill_and_reap(pid_t pid, reaped_on_the_way others = reaped_on_the_way::none);

}  // namespace platform
