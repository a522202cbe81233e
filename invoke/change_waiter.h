#pragma once

// How the supervisor waits for the next change of a tracee. The likely next
// changes are asked for by id first, which costs the kernel no walk over
// every tracee (the wait for any tracee walks them all before it sleeps and
// again when it wakes, while the program's clones and exits wait for the
// list): a new tracee's first stop, due right after its creator's event;
// after a thread's end, the end of the oldest thread of its process
// (threads that end together end about in the order they were made, and the
// wait for any tracee would find the oldest last); and the creator's next
// creation (a program that makes many threads makes them in a loop). With
// many tracees, a first stop that is due, and the next creation of a
// creator in a loop, are waited for by id, a little while at most. After a
// run of such changes one look at every tracee comes first, so that no
// other tracee waits long behind a creator that loops.

#include <sys/types.h>

#include <cstddef>

#include "invoke/tracees.h"
#include "invoke/wait_period.h"
#include "platform/tracee_wait.h"

namespace supervision {

class change_waiter {
 public:
  // `timer` breaks the waits; the wake signal must be blocked on the calling
  // thread.
  change_waiter(tracee_table& tracees, platform::wake_timer& timer)
      : tracees_(tracees), timer_(timer) {}

  change_waiter(const change_waiter&) = delete;
  change_waiter& operator=(const change_waiter&) = delete;

  // The next change of a tracee, or nothing once the wait period has
  // passed: a likely one by id, else one of any tracee within the waits
  // that `basis()` (a wait_basis, asked for only then) gives.
  template <typename Basis>
  platform::tracee_wait_result next(Basis basis) {
    if (const platform::tracee_wait_result likely = next_likely(); likely.tid > 0) {
      ++likely_in_a_row_;
      return likely;
    }
    likely_in_a_row_ = 0;
    waits_ = next_waits(basis());
    timer_.set_period(waits_.timer_ns);
    return platform::wait_for_tracee(tracees_.thread_count() < few_tracees);
  }

  // The waits of the latest wait for any tracee.
  const waits& current() const { return waits_; }

  // The first stop of the new tracee `tid` is due.
  void first_stop_due(pid_t tid) { expected_first_stop_ = tid; }
  // The end of `tid` (0: none) may be due.
  void end_may_be_due(pid_t tid) { expected_end_ = tid; }
  // `creator` made a tracee: its next creation may be due.
  void created_by(pid_t creator) {
    latest_creator_ = creator;
    creating_ = true;
  }

 private:
  // Up to this many tracees a wait first looks without sleeping (see
  // platform::wait_for_tracee); past it the kernel's walk over them costs
  // more than the two changes of the signal mask it can save.
  static constexpr std::size_t few_tracees = 64;

  platform::tracee_wait_result next_likely();

  tracee_table& tracees_;
  platform::wake_timer& timer_;
  waits waits_{longest_wait_ns, longest_wait_ns, longest_wait_ns};
  pid_t expected_first_stop_ = 0;  // a new tracee whose first stop is due
  pid_t expected_end_ = 0;         // a thread whose end may be due
  pid_t latest_creator_ = 0;       // the tracee that created the latest one
  bool creating_ = false;          // ...and its next creation may be due
  int likely_in_a_row_ = 0;        // changes taken by id since the latest wait for any
};

}  // namespace supervision
