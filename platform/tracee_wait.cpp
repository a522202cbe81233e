#include "platform/tracee_wait.h"

#include <pthread.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>

namespace platform {
namespace {

void do_nothing(int) {}

sigset_t wake_set() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, wake_signal());
  return set;
}

}  // namespace

int wake_signal() { return SIGRTMAX - 1; }

wake_signal_scope::wake_signal_scope() {
  // Installed by every call: the same handler, so two calls at once agree.
  struct sigaction action {};
  action.sa_handler = do_nothing;
  sigemptyset(&action.sa_mask);
  action.sa_flags = 0;  // no SA_RESTART: the signal must end the wait
  sigaction(wake_signal(), &action, nullptr);
  const sigset_t set = wake_set();
  sigset_t previous;
  pthread_sigmask(SIG_BLOCK, &set, &previous);
  was_blocked_ = sigismember(&previous, wake_signal()) == 1;
}

wake_signal_scope::~wake_signal_scope() {
  if (was_blocked_) return;
  // A tick that came after the last wait is still pending: take it first, so
  // that unblocking does not run the handler at some later moment of the caller.
  const sigset_t set = wake_set();
  const timespec no_wait{};
  while (sigtimedwait(&set, nullptr, &no_wait) > 0) {
  }
  pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
}

std::optional<wake_timer> wake_timer::create() {
  sigevent event{};
  event.sigev_notify = SIGEV_THREAD_ID;
  event.sigev_signo = wake_signal();
  event._sigev_un._tid = static_cast<pid_t>(syscall(SYS_gettid));
  timer_t timer;
  if (timer_create(CLOCK_MONOTONIC, &event, &timer) != 0) return std::nullopt;
  return wake_timer(timer);
}

wake_timer::wake_timer(wake_timer&& other) noexcept
    : timer_(other.timer_), owned_(other.owned_), period_ns_(other.period_ns_) {
  other.owned_ = false;
}

wake_timer::~wake_timer() {
  if (owned_) timer_delete(timer_);
}

void wake_timer::set_period(std::int64_t period_ns) {
  if (period_ns == period_ns_) return;
  period_ns_ = period_ns;
  itimerspec period{};
  period.it_interval.tv_sec = period_ns / 1'000'000'000;
  period.it_interval.tv_nsec = period_ns % 1'000'000'000;
  period.it_value = period.it_interval;
  timer_settime(timer_, 0, &period, nullptr);
}

void wake_timer::restart(std::int64_t period_ns) {
  period_ns_ = 0;
  set_period(period_ns);
}

namespace {

// Waits for `which` (-1: any tracee) with the wake signal unblocked for the
// length of the wait only.
tracee_wait_result wait_until_woken(pid_t which) {
  tracee_wait_result result;
  const sigset_t set = wake_set();
  pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
  const pid_t tid = wait4(which, &result.status, __WALL | __WNOTHREAD, nullptr);
  result.error = tid < 0 ? errno : 0;
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
  result.tid = tid > 0 ? tid : 0;
  return result;
}

// Takes a tick of the wake timer that is pending, if there is one.
bool take_pending_tick() {
  const sigset_t set = wake_set();
  const timespec no_wait{};
  return sigtimedwait(&set, nullptr, &no_wait) > 0;
}

}  // namespace

tracee_wait_result wait_for_tracee(bool look_first) {
  tracee_wait_result result;
  pid_t tid = 0;
  if (look_first) {
    // Events often come in bursts (a new thread stops right after its
    // creator): take one that is already there without touching the mask.
    tid = wait4(-1, &result.status, __WALL | __WNOTHREAD | WNOHANG, nullptr);
  }
  if (tid == 0) {
    // A tick that came while the caller was busy would be taken by the
    // handler as the mask opens, and the wait would then last a period more:
    // report it as a wait that ran out instead.
    if (take_pending_tick()) {
      result.error = EINTR;
      return result;
    }
    return wait_until_woken(-1);
  }
  if (tid < 0) result.error = errno;
  result.tid = tid > 0 ? tid : 0;
  return result;
}

tracee_wait_result wait_for_one_tracee(pid_t tid, wake_timer& timer, std::int64_t longest_ns) {
  // A tick still pending (it came while the caller was busy) is taken by the
  // handler as the mask opens, before the wait; this wait has a time of its
  // own. Periodic, not once: a tick that comes before the mask opens is
  // taken the same way, and the next one still ends the wait.
  timer.restart(longest_ns);
  return wait_until_woken(tid);
}

tracee_wait_result look_at_every_tracee() {
  tracee_wait_result result;
  const pid_t tid = wait4(-1, &result.status, __WALL | __WNOTHREAD | WNOHANG, nullptr);
  if (tid < 0) result.error = errno;
  result.tid = tid > 0 ? tid : 0;
  return result;
}

tracee_wait_result poll_tracee(pid_t tid) {
  tracee_wait_result result;
  const pid_t waited = wait4(tid, &result.status, __WALL | __WNOTHREAD | WNOHANG, nullptr);
  if (waited < 0) result.error = errno;
  result.tid = waited > 0 ? waited : 0;
  return result;
}

}  // namespace platform
