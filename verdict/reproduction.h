#pragma once

#include <cstdint>

#include "invoke/invoke.h"

namespace verdict {

// How a command ends the way its program ended, after its report, so that an
// outer judge that runs the command in place of the program sees the same
// verdict. The three endless ones end only when something kills the process.

// Spins on every processor the process may use: a judge that counts its
// processor time sees a time limit passed in a fraction of the wall time that
// one spinning thread would take.
[[noreturn]] void spin_until_killed();

// Takes 1 MiB after 1 MiB and keeps each resident; aborts when the system
// refuses one: a memory limit.
[[noreturn]] void grow_until_killed();

// Sleeps without using the processor: an idleness or wall-clock limit.
[[noreturn]] void sleep_until_killed();

// The exit code when the signal of a crash did not end the process and the
// program's own exit code is 0 (as it is for a program that invoke ended).
constexpr int survived_crash_exit_code = 1;

// Dies of the signal that `exception_code` stands for; returns only if that
// signal did not end the process: then with `exit_code`, or
// survived_crash_exit_code in place of 0.
int die_of(std::uint32_t exception_code, std::uint32_t exit_code);

// Ends the way the engine's `result` ended: returns the exit code to end with
// after a normal end, a violation or a failure; never returns after a limit
// (it spins, grows or sleeps until killed; after a time limit whose
// `exception_code` is still that of the CPU limit's signal that killed the
// program, it dies of that signal at once); after a crash it dies of the
// crash's signal, as die_of does.
int reproduce_verdict(const invoke_result& result);

}  // namespace verdict
