#include "invoke/change_waiter.h"

#include <cerrno>
#include <cstdint>
#include <utility>

namespace supervision {
namespace {

// At most this many changes in a row are taken by id: a creation loop's
// changes come some tens of microseconds apart, so another tracee's change
// waits a few milliseconds at most, and the walk over every tracee that ends
// a run costs little per change.
constexpr int longest_run_of_likely = 64;

// The longest wait by id for a change that is due: longer than a loop that
// creates threads takes from one to the next, and short enough for another
// tracee's change that comes meanwhile.
constexpr std::int64_t due_change_patience_ns = 2'000'000;

}  // namespace

platform::tracee_wait_result change_waiter::next_likely() {
  const bool many = tracees_.thread_count() >= few_tracees;
  if (likely_in_a_row_ >= longest_run_of_likely) {
    likely_in_a_row_ = 0;
    if (!many) return {};
    if (const platform::tracee_wait_result seen = platform::look_at_every_tracee(); seen.tid > 0) {
      return seen;
    }
  }
  const pid_t first_stop = std::exchange(expected_first_stop_, 0);
  // (Its stop may have been taken by a wait for any tracee meanwhile.)
  if (const traced_thread* thread = tracees_.find_thread(first_stop);
      thread != nullptr && thread->awaiting_first_stop) {
    const platform::tracee_wait_result polled = platform::poll_tracee(first_stop);
    if (polled.tid > 0) return polled;
    if (many && polled.error == 0) {
      const platform::tracee_wait_result waited =
          platform::wait_for_one_tracee(first_stop, timer_, due_change_patience_ns);
      if (waited.tid > 0) return waited;
    }
  }
  if (const pid_t end = std::exchange(expected_end_, 0)) {
    if (const platform::tracee_wait_result polled = platform::poll_tracee(end); polled.tid > 0) {
      return polled;
    }
  }
  if (latest_creator_ == 0) return {};
  const platform::tracee_wait_result waited =
      many && creating_
          ? platform::wait_for_one_tracee(latest_creator_, timer_, due_change_patience_ns)
          : platform::poll_tracee(latest_creator_);
  if (waited.error == EINTR) creating_ = false;  // the loop has paused
  if (waited.error != 0 && waited.error != EINTR) latest_creator_ = 0;
  return waited.tid > 0 ? waited : platform::tracee_wait_result{};
}

}  // namespace supervision
