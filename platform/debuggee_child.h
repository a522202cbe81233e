#pragma once

// The child's side of starting a debuggee: the code that runs between the
// clone and the exec. It shares the caller's memory (CLONE_VM), so it makes
// only raw system calls (no errno, no allocation, nothing of the C library)
// and is compiled without sanitizers: their runtime would act on the state of
// the calling thread, which keeps running meanwhile.

#include <sys/types.h>

#include <cstddef>

#include "platform/box_child.h"
#include "platform/containment.h"

namespace platform {

// The step of the child that failed, reported with its errno.
enum class child_step : int {
  setup = 0,  // anything the run needs before the program: descriptors, session, identity, ...
  exec = 1,   // the exec of the program's file
  stack_limit = 2,  // the program's stack limit
  // The box's init (box_child.h):
  box_setup = 3,   // its other steps (the mounts of a box that keeps the caller's files, the trace)
  box_maps = 4,    // the user namespace's id maps
  box_source = 5,  // opening a path the root shows: `item` indexes box_setup::sources
  box_root = 6,    // the root's own tmpfs, the move into it and its read-only remount
  box_step = 7,    // a step of the root: `item` indexes box_setup::steps
};

// What the child writes into the error pipe when a step fails.
struct child_failure {
  int error = 0;
  child_step step = child_step::setup;
  int item = -1;  // which source or step of the box's root, where the step has several
};

// Everything the child needs, prepared by the caller and only read by the
// child. It must stay alive until the child has executed the program or ended.
struct child_plan {
  const char* path = nullptr;
  char* const* arguments = nullptr;
  char* const* environment = nullptr;
  const int* standard_descriptors = nullptr;  // three, or null: /dev/null and nothing else
  int null_device = -1;
  int error_pipe = -1;    // the child writes its errno here when a step fails
  int error_reader = -1;  // the caller's end of that pipe
  const char* directory = nullptr;
  bool switch_identity = false;
  uid_t uid = 0;
  gid_t gid = 0;
  const gid_t* groups = nullptr;
  std::size_t group_count = 0;
  pid_t parent = 0;  // the caller's pid, taken before the clone
  // The signals to reset to their default action, bit n-1 for signal n: the
  // ones that the caller ignores (a handled signal is reset by the exec).
  unsigned long long ignored_signals = ~0ull;
  const containment_install* containment = nullptr;  // null: none
  // In a box: the clone makes the box's init (box_child.h), and the program
  // is the init's child, traced from its creation on through the init.
  const box_setup* box = nullptr;
  // A root caller's boxed program: every capability set emptied before its
  // exec, for good (debuggee_child.cpp).
  bool drop_capabilities = false;
  bool set_stack_limit = false;   // RLIMIT_STACK, soft and hard, set to:
  unsigned long stack_limit = 0;  // bytes; RLIM_INFINITY: none
};

// Starts the child on `stack_top` (16-byte aligned, in memory that outlives
// it) with clone(CLONE_VM | SIGCHLD). Returns its pid, or -errno. With a
// box, the child is the box's init, made in the namespaces of
// `box_namespaces` (CLONE_NEW... flags).
pid_t clone_child(const child_plan& plan, void* stack_top, unsigned long box_namespaces = 0);

// The program's side after the clone: what the child runs, or the box's
// init's first child. Never returns.
int program_entry(void* plan);

}  // namespace platform
