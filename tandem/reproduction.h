#pragma once

#include "invoke/invoke.h"

namespace tandem {

// tandem's exit code when the signal of a crash did not end it and the user
// program's own exit code is 0 (as it is for a program that invoke ended).
constexpr int survived_crash_exit_code = 1;

// Ends tandem the way the user program ended, after its report: returns the
// exit code to end with after a normal end, a violation or a failure; never
// returns after a limit (it spins on every processor it may use, grows or
// sleeps until killed from outside; after a time limit whose `exception_code`
// is still that of the CPU limit's signal that killed the program, it dies of
// that signal at once);
// after a crash it dies of the signal the crash code stands for, and returns
// only if that signal did not end the process: then with the user program's
// exit code, or survived_crash_exit_code in place of 0.
int reproduce_verdict(const invoke_result& result);

}  // namespace tandem
