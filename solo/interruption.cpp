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

void end_by_interruption() {
  const int signal = first_signal;
  if (signal == 0) return;
  struct sigaction fatal {};
  fatal.sa_handler = SIG_DFL;
  sigemptyset(&fatal.sa_mask);
  sigaction(signal, &fatal, nullptr);
  sigset_t only;
  sigemptyset(&only);
  sigaddset(&only, signal);
  sigprocmask(SIG_UNBLOCK, &only, nullptr);
  raise(signal);
}

}  // namespace solo
