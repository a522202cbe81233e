#pragma once

// The whole run: reads n from "cave.in" in the working directory and writes the walk
// to "cave.out". Returns the exit code: 0 when the answer was written, 1 after a
// message on standard error otherwise (input missing, unreadable or not beginning
// with a 64-bit integer, n too large to write, or a failed write).
//
// Its stack frame holds the 700,000-entry step table: run it on a stack of a few
// MiB at least (see own_stack_thread.h).
int solve_cave();
