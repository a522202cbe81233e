#pragma once

// The end of a run: where the run stands on its way there, the one end that
// kills every process of it, what became of the program, and the ids
// reaped. The supervisor's loop goes on while the run is ending: its waits
// reap what the end killed, and its handlers tell this unit of each end.

#include <sys/types.h>

#include <array>
#include <cstddef>

#include "invoke/accounting.h"
#include "invoke/tracees.h"
#include "platform/box.h"
#include "platform/tracing.h"

namespace supervision {

// Where a run stands on its way to its end.
enum class run_stage {
  running,          // nothing has asked for the end
  end_asked,        // a limit, a crash, a forbidden process or the caller asked for it
  ending,           // every process of the run has been killed: the rest are being reaped
  ended_by_itself,  // every process ended, or was lost, before anything asked for the end
  ended,            // over, after the end was asked for
};

class run_end {
 public:
  // `tracees` holds every process of the run (the program first), and
  // `box`, when not null, too.
  run_end(tracee_table& tracees, platform::box* box) : tracees_(tracees), box_(box) {}

  run_end(const run_end&) = delete;
  run_end& operator=(const run_end&) = delete;

  run_stage stage() const { return stage_; }
  // The end has been asked for (and maybe carried out, or the run is over).
  bool asked() const {
    return stage_ == run_stage::end_asked || stage_ == run_stage::ending ||
           stage_ == run_stage::ended;
  }
  // The end has been carried out: every SIGKILL from now on is the run's.
  bool ending() const { return stage_ == run_stage::ending; }
  bool over() const { return stage_ == run_stage::ended_by_itself || stage_ == run_stage::ended; }

  // Something asks for the end; it is carried out at the next pass.
  void ask();
  // Ends the run: kills every process of it still there (the program
  // unless it has been reaped, since its pid may be someone else's by then;
  // every further process not yet killed, each a tracee, so its pid is still
  // its own; the box, whose end ends every process in it at once). A
  // process made from now on is killed as soon as it is seen, and the run
  // is over only once no tracee is left at all: a process forked by one
  // that the kill took in the middle of its fork is never announced by its
  // creator, and shows up only at its own first stop.
  void end();
  // Ends the run and reaps every process of it, for a run that cannot go on
  // (the supervisor's loop is gone: a stop holds nothing, it is killed).
  void end_and_reap();
  // Kills one process of the run, not yet reaped.
  void kill(pid_t pid);

  // The last live process has exited. While the end is under way the run
  // is over only once the wait finds nothing left.
  void last_process_exited();
  // The wait found no tracee left: whatever is still counted ended unseen.
  void nothing_left();

  // `tid` has been reaped. A tracee may end before its creator's event is
  // seen (registered at its own first stop, or not at all): it is still a
  // zombie for its parent when that event comes, which must not count it
  // again.
  void reaped(pid_t tid);
  // Whether `tid`, announced by its creator's event, has already been
  // reaped (and forgets it).
  bool reaped_before_announced(pid_t tid);
  // The program has been reaped with the end `change` tells.
  void program_reaped(const platform::tracee_change& change);
  // The program has been reaped, or lost with everything else.
  bool program_gone() const { return program_end_.reaped || over(); }

  // How the program came to its end, for the result.
  program_ending program(bool memory_refused) const;

 private:
  tracee_table& tracees_;
  platform::box* const box_;  // null: no box
  run_stage stage_ = run_stage::running;
  program_ending program_end_{};
  // The ids of the latest tracees reaped, for their creators' events.
  std::array<pid_t, 64> recent_ends_{};
  std::size_t recent_end_count_ = 0;
};

}  // namespace supervision
