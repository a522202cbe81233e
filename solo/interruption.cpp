#include "solo/interruption.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>

namespace solo {

namespace {

constexpr std::array noted_signal_numbers{SIGTERM, SIGINT, SIGHUP, SIGQUIT};

volatile sig_atomic_t first_signal = 0;

// The path that open_interruptible is opening, null between its opens, and
// the other end that was opened for it when it is a FIFO.
const char* volatile path_being_opened = nullptr;
volatile int partner_end = -1;

// Opens the other end of `path` when it is a FIFO, for reading and writing
// at once, which never waits: whichever end solo asked for then has its
// partner. Async-signal-safe (stat, open).
void open_partner_end(const char* path) {
  struct stat status {};
  if (partner_end >= 0 || ::stat(path, &status) != 0 || !S_ISFIFO(status.st_mode)) return;
  partner_end = ::open(path, O_RDWR | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
}

void note(int signal) {
  const int saved_errno = errno;
  if (first_signal == 0) first_signal = signal;
  if (const char* path = path_being_opened; path != nullptr) open_partner_end(path);
  errno = saved_errno;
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

int open_interruptible(const char* path, int flags, mode_t mode) {
  partner_end = -1;
  // Named before the look at the signal: one that comes after the look
  // finds the path in the handler.
  path_being_opened = path;
  int fd = -1;
  do {
    if (first_signal != 0) open_partner_end(path);
    fd = ::open(path, flags, mode);
  } while (fd < 0 && errno == EINTR);
  path_being_opened = nullptr;
  return fd;
}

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
