#pragma once

// solo asked to end mid-run (SIGTERM from an outer judge, SIGINT from a
// terminal, SIGHUP, SIGQUIT): the signal is only noted, so that the run's
// callback stops the program and solo still writes its meta file and report
// before it ends by that same signal.

#include <signal.h>

namespace solo {

// Installs the noting handler for SIGTERM, SIGINT, SIGHUP and SIGQUIT, each
// but one that solo's caller left ignored (nohup, a background job): that one
// stays ignored, as the caller meant. Without SA_RESTART, so that a blocking
// call of solo's returns at the signal.
void note_interruptions();

// The signals noted.
sigset_t noted_signals();

// The first of those signals that came, 0 while none has. Async-signal-safe.
int interruption();

// When one came: ends solo by that signal (its default action, unblocked).
// Else gives the signals that note_interruptions took their default action
// back, so that from now on they end solo at once (a reproduction that spins
// or sleeps until an outer judge ends it), and returns.
void stop_noting_interruptions();

}  // namespace solo
