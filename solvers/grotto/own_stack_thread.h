#pragma once

#include <cstddef>
#include <optional>

// Runs `routine(argument)` on a new thread whose stack holds `stack_bytes`, waits for
// it and returns what it returned; nothing when the stack cannot be mapped or the
// thread cannot be started (under a tight address-space limit, for one).
//
// Linux gives the main thread no stack reserve fixed at link time: its stack may
// grow only up to the caller's soft RLIMIT_STACK (often 8 MiB, sometimes 1 MiB).
// The new thread's stack is a mapping of our own, of the size asked for whatever that
// limit is, with a guard page below it, so a routine with a frame of several MiB runs
// the same under any `ulimit -s`. The mapping asks for transparent huge pages: a
// frame of several MiB otherwise costs a page fault per 4 KiB as it is first written,
// which can take longer than the work done in it (notably on virtual machines).
std::optional<int> run_on_own_stack(std::size_t stack_bytes, int (*routine)(void*), void* argument);
