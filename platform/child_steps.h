#pragma once

// What the children of a start (the program's child, a box's init) share
// between their clone and their exec: reporting the step that failed
// through the error pipe, and ending with their parent. Raw system calls
// only (raw_syscall.h), compiled without sanitizers, as their callers.

#include "platform/debuggee_child.h"

namespace platform {

// Writes `step` (with `item`, where the step has several) and the error of
// `result` (-errno) into the error pipe, and ends the child.
[[noreturn]] void report_and_exit(const child_plan& plan, long result, child_step step,
                                  int item = -1);

// report_and_exit when `result` is a failure (negative).
void check(const child_plan& plan, long result, child_step step = child_step::setup, int item = -1);

// The program ends with its parent, at any moment: with the calling thread
// (the thread, not its process: that thread is the tracer), or in a box with
// the box's init (which ends with that thread, and the box with it). Set
// anew after every change of identity, which clears it. Without a box, a
// parent gone before the death signal was set ends the child here: the
// kernel sends it only for a parent that ends afterwards.
void die_with_parent(const child_plan& plan);

}  // namespace platform
