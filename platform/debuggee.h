#pragma once

// Starting a program as a tracee of the calling thread.

#include <sys/types.h>

#include <vector>

#include "platform/box.h"
#include "platform/containment.h"
#include "platform/debuggee_child.h"
#include "platform/memory_cgroup.h"

namespace platform {

// The identity a program runs under.
struct account {
  uid_t uid = 0;
  gid_t gid = 0;
  std::vector<gid_t> groups;  // supplementary groups
};

struct debuggee_launch {
  const char* path = nullptr;          // the file to execute
  char* const* arguments = nullptr;    // argv, null-terminated
  char* const* environment = nullptr;  // envp, null-terminated
  // With standard descriptors, they become 0, 1 and 2 and the program keeps
  // every descriptor of the caller that is not close-on-exec; without them,
  // 0, 1 and 2 are /dev/null and every other descriptor is closed.
  const int* standard_descriptors = nullptr;   // three, or null
  const char* directory = nullptr;             // changed to, when not null
  const account* identity = nullptr;           // switched to, when not null (needs root)
  containment* contained = nullptr;            // installed before exec, when not null
  memory_cgroup* group = nullptr;              // moved into at the exec's stop, when not null
  const unsigned long* stack_limit = nullptr;  // RLIMIT_STACK (soft and hard), when not null
  box* boxed = nullptr;                        // the program's own namespaces, when not null
  bool drop_capabilities = false;              // empty every capability set before exec (uid 0)
};

struct debuggee_start {
  pid_t pid = 0;              // stopped at its first exec, the trace options set; 0 on failure
  int error = 0;              // errno of the failing step, in the caller or in the child
  bool group_failed = false;  // that step was the move into the group (its cgroup.procs)
  child_step failed_step = child_step::setup;  // the child's step that failed, if it was one
  bool box_failed = false;  // the box could not be made (nothing of the program ran):
  bool box_cloned = false;  // its clone failed (false: error), or its init's set-up (failed_step)
  int box_item = -1;        // which source or step of the root (child_failure::item)
};

// Starts a child the way posix_spawn does, sharing the caller's memory on a
// small stack of its own, so that nothing of the caller is copied. The child
// runs with every signal blocked (no handler of the caller can run in it),
// resets the signals that the caller ignores, ends with the calling thread
// (at any moment), starts a session of its own (no terminal), sets up its
// descriptors, changes directory, switches to `identity`, asks to be traced,
// stops itself until the parent has set the trace options and aimed the
// containment at its pid, installs the containment and executes the program
// (which resets the handled signals); at that exec's stop the parent moves
// the program into the memory group (only there: until its exec it shares
// the caller's memory) and clears its signal mask, and returns with the
// program stopped there. A failing step is reported through a close-on-exec
// pipe; the child is then reaped (kill_and_reap), so that nothing is left
// behind. With a box, the child is the box's init (box.h), followed to its
// exec, and the program is its first child, traced from its creation on,
// which does the same steps but the first stop; a box that cannot be made
// is `box_failed`, with nothing of the program run (launch.h decides what
// that means: another try, a start without the box, or a failed start).
debuggee_start start_debuggee(const debuggee_launch& launch);

}  // namespace platform
