#pragma once

// The start of one run, as one story: from a program's file and its
// arguments to the program stopped at its first exec, in its box, its
// containment and its memory group, handed to the supervisor.
//
// The processes:
//  - the calling thread: the tracer, which stays in the caller's
//    namespaces and supervises the run afterwards (every wait, every ptrace
//    request and every reap comes from it);
//  - with a box (box.h), the box's init: the calling thread's child, pid 1
//    of the box, made in the box's new namespaces sharing the caller's
//    memory on a stack of the caller's (box_child.cpp); it sets the box up,
//    makes the program and executes a small image of its own, after which
//    its end ends the box;
//  - the program: the init's first child (pid 2 of the box), traced by the
//    calling thread from its creation on, or without a box the calling
//    thread's child itself; until its exec it too shares the caller's
//    memory (debuggee_child.cpp), then stops at that exec's event.
// The pipe: one close-on-exec error pipe, read by the calling thread; the
// init or the program writes the step that failed (child_failure) into it
// and ends. The program's exec closes it without a word.
//
// The steps, in order (launch() in launch.cpp):
//  1. the memory group, under a memory limit and where one can be made
//     (memory_cgroup.h); a group begun but not set up fails the start;
//  2. the box's plan: its namespaces and its root; a path it cannot show
//     fails the start;
//  3. the containment, prepared for that box (containment.h);
//  4. the clone, the child's steps, the trace options, the containment aimed
//     at the program's pid, its exec's stop and the move into the group
//     (debuggee.h);
//  5. where the box's clone fails: a moment's shortage (EAGAIN, ENOMEM) is
//     tried again up to three times; a refusal for good (is_box_refusal)
//     starts the program without a box, from 3 on, unless the caller
//     requires one, and is remembered (host.h): later runs go without one
//     at once. Anything else fails the start. Nothing of the program has run
//     at that point.
// Every step reads what the kernel offers from the request's host, never
// from the system itself.
// Whatever was made is ended and reaped on every failure: a start never
// leaves a process, a box or a group behind, nor gives a weaker run.

#include <sys/types.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/box.h"
#include "platform/debuggee.h"
#include "platform/host.h"
#include "platform/memory_cgroup.h"

namespace platform {

// Conditions that no caller asks for and no host shows, met on purpose by
// the engine's own tests and benchmarks; a caller (invoke) leaves them as
// they are.
struct launch_trial {
  bool uncontained = false;  // the program starts without its containment
  // The box's clone fails with this error without being tried (0: tried),
  // as under a moment's shortage (EAGAIN).
  int box_clone_error = 0;
  // The step of the box's root that makes this path (in the box) fails.
  std::string failing_root_step;
  // Called with the run's memory group just before it is removed.
  memory_cgroup::end_watcher group_end_watcher = nullptr;
};

// What to start, and how.
struct launch_request {
  const char* path = nullptr;                  // the program's file as found, executed as given
  char* const* arguments = nullptr;            // argv, null-terminated, the program's name first
  char* const* environment = nullptr;          // envp, null-terminated
  const int* standard_descriptors = nullptr;   // three, or null (debuggee_launch)
  const char* directory = nullptr;             // where it runs; null: the caller's own
  const account* identity = nullptr;           // switched to, when not null
  const unsigned long* stack_limit = nullptr;  // RLIMIT_STACK, when not null
  std::uint64_t memory_limit = 0;              // bytes; 0: none
  bool children_allowed = false;               // further processes may come
  bool boxed = true;                           // in namespaces of its own (box.h)
  bool box_required = false;                   // never without them
  bool share_network = false;                  // box_options
  bool share_files = false;
  std::vector<further_path> paths;  // further paths the box shows
  host on = probed_host();          // what the host offers: as probed, unless a test chooses
  launch_trial trial;               // for the engine's tests: see launch_trial
};

// Why a start failed.
struct launch_failure {
  enum class kind {
    start,            // a step of the start itself failed
    program_refused,  // the program's file was refused (missing, not executable, ...)
    cannot_set_up,    // the run's box or group cannot be made as asked
  };
  kind what = kind::start;
  // The step, in words ("cannot make ..."); empty: only the error tells.
  std::string step;
  int error = 0;
};

// A started run: the program stopped at its first exec's event, its trace
// options set, and what it runs in. The group outlives the box (declared
// first): the box's init is reaped before the group is removed.
struct launched_run {
  std::unique_ptr<memory_cgroup> group;  // null: none
  std::unique_ptr<box> boxed;            // null: none
  pid_t program = 0;                     // 0: the start failed (see failure)
  std::int64_t creation_ns = 0;          // when it was made, on the monotonic clock
  launch_failure failure;
};

// Starts the program of `request` as a tracee of the calling thread.
launched_run launch(const launch_request& request);

}  // namespace platform
