#pragma once

// solo asked to end mid-run (SIGTERM from an outer judge, SIGINT from a
// terminal, SIGHUP, SIGQUIT): the signal is only noted, so that the run's
// callback stops the program and solo still writes its meta file and report
// before it ends by that same signal.

#include <signal.h>
#include <sys/types.h>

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

// open(2) of one of solo's own files (its meta file, the program's
// redirections), which a noted signal neither leaves waiting nor breaks. The
// open of a FIFO waits for the FIFO's other end, and a signal that comes just
// before that wait begins cannot end it: so once a signal came, solo opens
// the FIFO's other end itself (kept until solo ends), whether the signal came
// before the open or during it, and the open goes on at once. Whether to run
// the program after it is then the caller's look at interruption().
int open_interruptible(const char* path, int flags, mode_t mode);

// When one came: ends solo by that signal (its default action, unblocked).
// Else gives the signals that note_interruptions took their default action
// back, so that from now on they end solo at once (a reproduction that spins
// or sleeps until an outer judge ends it), and returns.
void stop_noting_interruptions();

}  // namespace solo
