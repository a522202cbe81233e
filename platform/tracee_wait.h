#pragma once

// Waiting for the next event of the calling thread's own tracees, broken
// after a while by a timer of that thread.

#include <sys/types.h>
#include <time.h>

#include <cstdint>
#include <optional>

namespace platform {

// The signal that breaks a wait: the real-time signal SIGRTMAX - 1. Callers
// that document it (invoke.h) check that they name the same one.
int wake_signal();

// While it lives, the wake signal is blocked on the calling thread (it is
// taken only inside wait_for_tracee) and a no-op handler without SA_RESTART
// is installed for it, so that it ends a blocking wait with EINTR.
class wake_signal_scope {
 public:
  wake_signal_scope();
  ~wake_signal_scope();
  wake_signal_scope(const wake_signal_scope&) = delete;
  wake_signal_scope& operator=(const wake_signal_scope&) = delete;

 private:
  bool was_blocked_ = false;
};

// A periodic timer that sends the wake signal to the thread that created it.
class wake_timer {
 public:
  // Null with errno set when the timer cannot be created.
  static std::optional<wake_timer> create();
  wake_timer(wake_timer&& other) noexcept;
  wake_timer& operator=(wake_timer&&) = delete;
  wake_timer(const wake_timer&) = delete;
  ~wake_timer();

  // Fires every `period_ns` from now on; does nothing when that is already the period.
  void set_period(std::int64_t period_ns);
  // Fires every `period_ns` from now on, also when that is already the period.
  void restart(std::int64_t period_ns);

 private:
  explicit wake_timer(timer_t timer) : timer_(timer) {}
  timer_t timer_{};
  bool owned_ = true;
  std::int64_t period_ns_ = 0;
};

// What one wait gave.
struct tracee_wait_result {
  pid_t tid = 0;  // 0: nothing came (the wake signal, nothing ready, or a failure); see error
  int status = 0;
  int error = 0;  // EINTR when the wait was broken, ECHILD when there is nothing to wait for
};

// Waits for the next state change of any tracee or child of the calling
// thread (never another thread's: __WNOTHREAD), with the wake signal
// unblocked for the length of the wait only. A wait for any tracee costs the
// kernel a walk over all of them, once before it sleeps and once more at
// every wake-up: `look_first` adds a look without sleeping before, which
// saves two changes of the signal mask when a change is already there, and
// is worth it only for a few tracees.
tracee_wait_result wait_for_tracee(bool look_first);

// Waits for the next state change of the tracee `tid` alone, at most about
// `longest_ns` (`timer` fires every `longest_ns` from the start of the wait
// on, until its period is set again). Costs the kernel no walk over the
// tracees, before or after it sleeps: for a change that is due soon.
tracee_wait_result wait_for_one_tracee(pid_t tid, wake_timer& timer, std::int64_t longest_ns);

// Takes a state change of any tracee if one is there, without waiting: one
// walk over them all.
tracee_wait_result look_at_every_tracee();

// Takes a state change of the tracee `tid` if one is there, without waiting.
// Costs the kernel the same whatever the number of tracees, where a wait for
// any tracee walks the list of them all.
tracee_wait_result poll_tracee(pid_t tid);

}  // namespace platform
