/*
 * Moves a run through its stages to its end and records how the program ended. ask() and
 * last_process_exited() may come in either order: the second one finds the mark of the first and
 * makes the stage `ended`. Once end() has killed the run both leave the stage alone, and
 * nothing_left() or end_and_reap() closes it.
 */
#include "invoke/run_end.h"

#include <cerrno>

#include "platform/tracee_wait.h"

namespace supervision {

void run_end::ask() {
  if (stage_ == run_stage::running) stage_ = run_stage::end_asked;
  if (stage_ == run_stage::ended_by_itself) stage_ = run_stage::ended;
}

void run_end::end() {
  stage_ = run_stage::ending;
  if (!program_end_.reaped) program_end_.killed = true;  // a reaped one ended on its own
  if (box_ != nullptr) box_->end();
  tracees_.for_each_process([this](pid_t pid, traced_process& process) {
    if (!process.killed) kill(pid);
  });
}

void run_end::kill(pid_t pid) {
  platform::kill_process(pid);
  // The mark lets the supervisor tell this SIGKILL from a death to report, and keeps end() from
  // sending another.
  if (traced_process* process = tracees_.find_process(pid)) process->killed = true;
}

void run_end::end_and_reap() {
  end();
  while (!tracees_.empty()) {
    const platform::tracee_wait_result waited = platform::wait_for_tracee(true);
    if (waited.tid == 0) {
      // ECHILD means nothing is left to wait for, even if the table still has entries; after
      // another error the wait is tried again.
      if (waited.error == ECHILD) break;
      continue;
    }
    const platform::tracee_change change = platform::describe_change(waited.tid, waited.status);
    if (change.what != platform::tracee_change::kind::ended) {
      // Still stopped, so not reaped: its id is still its own.
      platform::kill_process(change.tid);
      platform::resume(change.tid, 0);
      continue;
    }
    reaped(change.tid);
    tracees_.remove_process(change.tid);
  }
  stage_ = run_stage::ended;
}

void run_end::last_process_exited() {
  if (stage_ == run_stage::running) stage_ = run_stage::ended_by_itself;
  if (stage_ == run_stage::end_asked) stage_ = run_stage::ended;
}

void run_end::nothing_left() { stage_ = asked() ? run_stage::ended : run_stage::ended_by_itself; }

void run_end::reaped(pid_t tid) {
  // A ring: with 64 slots the 65th id overwrites the first, so only a recent end can be matched.
  recent_ends_[recent_end_count_++ % recent_ends_.size()] = tid;
  // Not a tracee if it is the box's init: the box's own business.
  if (box_ != nullptr) box_->note_reaped(tid);
}

bool run_end::reaped_before_announced(pid_t tid) {
  for (pid_t& ended : recent_ends_) {
    if (ended == tid) {
      // Zero marks an empty slot, so `tid` must not be 0; clearing the match keeps a later process
      // with the same id from being taken for this one.
      ended = 0;
      return true;
    }
  }
  return false;
}

void run_end::program_reaped(const platform::tracee_change& change) {
  program_end_.reaped = true;
  program_end_.signal = change.signal;
  program_end_.exit_code = change.exit_code;
}

// Works on a copy: the refusal goes into the answer, and the stored end stays as it was.
program_ending run_end::program(bool memory_refused) const {
  program_ending ending = program_end_;
  ending.memory_refused = memory_refused;
  return ending;
}

}  // namespace supervision
