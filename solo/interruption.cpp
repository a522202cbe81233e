#include "solo/interruption.h"

#include <signal.h>

#include <array>

namespace solo {

namespace {

constexpr std::array noted_signal_numbers{SIGTERM, SIGINT, SIGHUP, SIGQUIT};

volatile sig_atomic_t first_signal = 0;

void note(int signal) {
  if (first_signal == 0) first_signal = signal;
}

}  // namespace

void note_interruptions() {
  struct sigaction noting {};
  noting.sa_handler = note;
  sigemptyset(&noting.sa_mask);
  // Each blocks the others while it runs: the first one wins.
  for (const int signal : noted_signal_numbers) sigaddset(&noting.sa_mask, signal);
  for (const int signal : noted_signal_numbers) {
    struct sigaction previous {};
    if (sigaction(signal, nullptr, &previous) == 0 && previous.sa_handler == SIG_IGN) continue;
    sigaction(signal, &noting, nullptr);
  }
}

sigset_t noted_signals() {
  sigset_t set;
  sigemptyset(&set);
  for (const int signal : noted_signal_numbers) sigaddset(&set, signal);
  return set;
}

int interruption() { return first_signal; }

void stop_noting_interruptions() {
  // Blocked while the actions change: one that comes meanwhile stays pending
  // and takes the default action at the unblocking.
  const sigset_t noted = noted_signals();
  sigset_t previous;
  sigprocmask(SIG_BLOCK, &noted, &previous);
  struct sigaction fatal {};
  fatal.sa_handler = SIG_DFL;
  sigemptyset(&fatal.sa_mask);
  for (const int signal : noted_signal_numbers) {
    struct sigaction current {};
    if (sigaction(signal, nullptr, &current) == 0 && current.sa_handler == note) {
      sigaction(signal, &fatal, nullptr);
    }
  }
  if (first_signal != 0) {
    sigset_t only;
    sigemptyset(&only);
    sigaddset(&only, first_signal);
    raise(first_signal);  // pending until the unblocking below
    sigprocmask(SIG_UNBLOCK, &only, nullptr);
  }
  sigprocmask(SIG_SETMASK, &previous, nullptr);
}

}  // namespace solo
