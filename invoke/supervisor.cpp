// Theory of operation. The program arrives stopped at its first exec. run()
// measures it and polls the callback once, lets it go, then loops until the
// run is over: (1) wait for the next change of a tracee (change_waiter.h:
// the likely next changes by id first, else any tracee's within one wait
// period, 100 ms, less near the CPU limit, and less again while the memory
// could reach its limit sooner); (2) hand it to its handler: on_ended,
// on_signal_stop (first stops, stop signals, exceptions), on_new_tracee
// (fork, clone), on_exec_entry (an execve about to replace an image, whose
// peak is read first), on_exec_done, on_exec_failed (an execve that
// returned), on_exiting (a first thread's exit stop, where the program's own
// figures are read); (3) check_limits_and_poll: the accounting pass on the
// latest measurement (run_meter.h; taken anew when a wait ran out or a
// period has passed, never per event), then the callback. A short wait that
// runs out before the period only reads the memory (watch_memory) and goes
// to the pass only when the limit is passed, so the callback stays at about
// ten a second. A limit, a crash, a forbidden further process or the
// callback asks for the end (run_end.h), carried out once at the pass: every
// process of the run is killed, and the loop goes on, its waits reaping what
// is left, until no tracee is left at all. write_result() then fills in the
// figures of the run and the end of the program (accounting.h).
// The memory is read by the memory watch (memory_watch.h), which with a
// memory group also notes an out-of-memory kill in it: a fact of the
// measurement, which the accounting pass takes for the memory limit, and a
// death by SIGKILL that is no crash.

#include "invoke/supervisor.h"

#include <cerrno>
#include <cstdint>

#include "invoke/accounting.h"
#include "invoke/change_waiter.h"
#include "invoke/debug_event.h"
#include "invoke/run_end.h"
#include "invoke/run_meter.h"
#include "invoke/tracees.h"
#include "invoke/wait_period.h"
#include "platform/exceptions.h"
#include "platform/monotonic_clock.h"
#include "platform/processors.h"
#include "platform/tracing.h"

namespace supervision {
namespace {

using platform::tracee_change;

bool is_stop_signal(int signal) {
  return signal == SIGSTOP || signal == SIGTSTP || signal == SIGTTIN || signal == SIGTTOU;
}

class supervisor {
 public:
  supervisor(pid_t program, std::int64_t creation_ns, const invoke_params& params,
             invoke_callback callback, invoke_result& result, platform::wake_timer& timer,
             platform::memory_cgroup* group, platform::box* box)
      : program_(program),
        params_(params),
        callback_(callback),
        result_(result),
        meter_(program, creation_ns, params, tracees_, group, box),
        end_(tracees_, box),
        waiter_(tracees_, timer) {
    status_.state = INVOKE_STATE_RUNNING;
    status_.utilization = 1.0;
  }

  supervisor(const supervisor&) = delete;
  supervisor& operator=(const supervisor&) = delete;

  // Should the run be cut short (an allocation failed, a limit that cannot be
  // measured), no tracee outlives it.
  ~supervisor() {
    if (!end_.over()) end_.end_and_reap();
  }

  void run() {
    tracees_.add_process(program_, false);
    apply({.kind = debug_event_kind::process_creation}, program_);
    if (char* text = meter_.unmeasurable_limit()) {
      result_.outcome = INVOKE_FAILED;
      result_.text = text;
      return;
    }
    // The first pass: a caller may stop the program before it has run at all.
    measure();
    check_limits_and_poll();
    platform::resume(program_, 0);
    while (!end_.over()) {
      const platform::tracee_wait_result waited = next_change();
      const waits& due = waiter_.current();
      if (waited.tid > 0) {
        on_change(platform::describe_change(waited.tid, waited.status));
        // Events that come faster than the waits must not put off a reading.
        const std::int64_t now = platform::monotonic_ns();
        if (now - meter_.measured_ns() >= due.period_ns) {
          measure();
        } else if (now - meter_.memory().tried_ns() >= due.memory_ns) {
          watch_memory();
        }
      } else if (waited.error == ECHILD) {
        nothing_left();
      } else if (platform::monotonic_ns() - meter_.measured_ns() + due.timer_ns / 2 >=
                 due.period_ns) {
        measure();  // the wait ran out at (about) the end of the period
      } else if (!watch_memory()) {
        continue;  // a short wait for the memory only: no pass, no callback
      }
      check_limits_and_poll();
    }
    write_result();
  }

 private:
  platform::tracee_wait_result next_change() {
    return waiter_.next([this] {
      // The time limit covers the run's further processes too, also once
      // the program has ended; the memory watched is the program's own.
      const bool watching = !end_.asked() && !end_.program_gone();
      const traced_process* program = tracees_.find_process(program_);
      const memory_figures& memory = meter_.memory().figures();
      return wait_basis{
          .time_limit = end_.asked() ? 0 : params_.time_limit,
          .cpu_time = status_.cpu_time,
          .utilization = status_.utilization,
          .memory_limit = watching ? params_.memory_limit : 0,
          .memory = memory.now(),
          .growth_seen = memory.latest_growth(),
          .threads = program != nullptr ? static_cast<std::uint32_t>(program->threads) : 1,
          .processors = platform::processor_count()};
    });
  }

  void on_change(const tracee_change& change) {
    switch (change.what) {
      case tracee_change::kind::ended:
        return on_ended(change);
      case tracee_change::kind::signal_stop:
        return on_signal_stop(change.tid, change.signal);
      case tracee_change::kind::forked:
      case tracee_change::kind::cloned:
        return on_new_tracee(change.tid, change.other, change.what == tracee_change::kind::forked);
      case tracee_change::kind::exec_entry:
        return on_exec_entry(change.tid);
      case tracee_change::kind::exec_done:
        return on_exec_done(change.tid, change.other);
      case tracee_change::kind::exec_failed:
        return on_exec_failed(change.tid);
      case tracee_change::kind::exiting:
        return on_exiting(change);
    }
  }

  void on_signal_stop(pid_t tid, int signal) {
    traced_thread* thread = tracees_.find_thread(tid);
    if (thread == nullptr) {
      // A new tracee whose first stop came before its creator's event, or
      // whose creator's event could not tell its id.
      thread = adopt(tid);
    }
    if (thread->awaiting_first_stop) {
      thread->awaiting_first_stop = false;
      if (tid != thread->process) platform::skip_exit_stop(tid);
      if (signal == SIGSTOP) return platform::resume(tid, 0);
    }
    if (is_stop_signal(signal)) {
      // No stop may hold the run: SIGSTOP is dropped, and a group stop (no
      // signal information) goes on at once. SIGTSTP, SIGTTIN and SIGTTOU at
      // their delivery go to the program, which may handle them.
      const bool delivery = platform::signal_info(tid).has_value();
      return platform::resume(tid, delivery && signal != SIGSTOP ? signal : 0);
    }
    if (!platform::is_exception_signal(signal)) return platform::resume(tid, signal);
    on_exception(tid, thread->process, signal);
  }

  // A signal that is a processor exception (or an abort), at its delivery:
  // the first chance.
  void on_exception(pid_t tid, pid_t pid, int signal) {
    const auto info = platform::signal_info(tid);
    if (!info) return platform::resume(tid, signal);
    platform::signal_facts facts;
    facts.signal = signal;
    facts.code = info->si_code;
    facts.fault_address = reinterpret_cast<std::uintptr_t>(info->si_addr);
    if (signal == SIGSEGV && info->si_code > 0) {
      facts.stack_pointer = platform::stack_pointer(tid).value_or(0);
      // Only an address near the stack pointer needs the look at the mappings.
      if (platform::is_stack_overflow(facts)) {
        facts.address_accessible = platform::is_accessible(tid, facts.fault_address);
      }
    }
    const std::uint32_t code = platform::exception_of_signal(facts);
    if (traced_process* process = tracees_.find_process(pid)) {
      process->fault_signal = signal;
      process->fault_code = code;
    }
    const event_action action = apply(
        {.kind = debug_event_kind::exception, .exception_code = code, .first_chance = true}, 0);
    platform::resume(tid, action.pass_to_program ? signal : 0);
  }

  // Registers a tracee first seen at its own stop, as a thread of a known
  // process or as a new process.
  traced_thread* adopt(pid_t tid) {
    pid_t owner = 0;
    tracees_.for_each_process([&](pid_t pid, traced_process&) {
      if (owner == 0 && platform::is_other_thread_of(pid, tid)) owner = pid;
    });
    register_tracee(tid, owner);
    return tracees_.find_thread(tid);
  }

  // `creator` made `tid` (0: not known; it is then registered at its own
  // first stop). A new tracee may have stopped, run and ended before its
  // creator's event comes: it was registered at that first stop, and an id
  // that is gone by now is no new tracee (taken for one, a thread that ended
  // at once would count as a further process).
  void on_new_tracee(pid_t creator, pid_t tid, bool forked) {
    if (tid != 0 && tracees_.find_thread(tid) == nullptr && !end_.reaped_before_announced(tid)) {
      const traced_thread* creator_thread = tracees_.find_thread(creator);
      const pid_t creator_process = creator_thread ? creator_thread->process : creator;
      // A thread of the creator's process is there (one question of the
      // kernel: the common case); anything else is a process if it is there.
      if (!forked && platform::is_other_thread_of(creator_process, tid)) {
        register_tracee(tid, creator_process);
        waiter_.first_stop_due(tid);
      } else if (platform::thread_exists(tid)) {
        register_tracee(tid, 0);
        waiter_.first_stop_due(tid);
      }
    }
    waiter_.created_by(creator);
    platform::resume(creator, 0);
  }

  // A new tracee `tid`, whose first stop is the SIGSTOP every new tracee
  // starts with: a thread of the process `owner`, or (0) a process of its own.
  void register_tracee(pid_t tid, pid_t owner) {
    if (owner != 0) {
      tracees_.add_thread(tid, owner, true);
      apply({.kind = debug_event_kind::thread_creation}, 0);
    } else {
      tracees_.add_process(tid, true);
      apply({.kind = debug_event_kind::process_creation}, tid);
    }
  }

  // `tid` is about to execute a new image; the memory watch keeps the
  // window of the program's exec open until the exec is done or returns.
  void on_exec_entry(pid_t tid) {
    const traced_thread* thread = tracees_.find_thread(tid);
    if (thread != nullptr && meter_.memory().exec_entry(thread->process)) {
      return platform::resume_to_call_exit(tid);
    }
    platform::resume(tid, 0);
  }

  // An exec by `tid` returned: it failed, and the image it would have
  // replaced goes on.
  void on_exec_failed(pid_t tid) {
    if (const traced_thread* thread = tracees_.find_thread(tid)) {
      meter_.memory().exec_failed(thread->process);
    }
    platform::resume(tid, 0);
  }

  // An exec by `tid`, which had the id `former` before it (0: not known).
  void on_exec_done(pid_t tid, pid_t former) {
    if (const traced_thread* thread = tracees_.find_thread(former)) {
      const pid_t process = thread->process;  // the entry goes with the take-over
      tracees_.take_over_first_thread(process, former);
      meter_.memory().exec_done(process);
    }
    apply({.kind = debug_event_kind::dll_load}, tid);
    platform::resume(tid, 0);
  }

  // The first thread of a process stopped at its exit (only first threads
  // stop there). Its end is the reliable witness of a death by a signal,
  // which takes every thread of the process; for the program, its figures
  // are read while it is still there: its peak resident set (VmHWM, which
  // also holds a peak that came and went between two passes) and its CPU
  // time, its own threads' only.
  void on_exiting(const tracee_change& change) {
    const traced_thread* thread = tracees_.find_thread(change.tid);
    if (traced_process* process = thread ? tracees_.find_process(thread->process) : nullptr) {
      if (thread->process == program_) {
        meter_.program_exiting();
      } else {
        meter_.further_process_exiting(thread->process);
      }
      if (change.signal != 0) report_death(*process, change.signal);
    }
    platform::resume(change.tid, 0);
  }

  void on_ended(const tracee_change& change) {
    end_.reaped(change.tid);
    const traced_thread* thread = tracees_.find_thread(change.tid);
    if (thread == nullptr) return;  // not one of ours, a thread an exec replaced, the box's init
    const pid_t pid = thread->process;
    if (change.tid != pid) {
      tracees_.remove_thread(change.tid);
      waiter_.end_may_be_due(tracees_.oldest_other_thread(pid));
      apply({.kind = debug_event_kind::thread_exit}, 0);
      // The last thread of a program whose first thread ended before it: its
      // CPU time is read on the first thread, which is not reaped before it.
      const traced_process* process = tracees_.find_process(pid);
      if (pid == program_ && meter_.program_first_thread_exited() && process &&
          process->threads == 1) {
        measure();
      }
      return;
    }
    if (traced_process* process = tracees_.find_process(pid); process && change.signal != 0) {
      report_death(*process, change.signal);
    }
    if (pid == program_) {
      end_.program_reaped(change);
      meter_.program_reaped();
    } else {
      meter_.further_process_reaped(pid);
    }
    tracees_.remove_process(pid);
    apply({.kind = debug_event_kind::process_exit}, 0);
  }

  // A death by a signal that the supervisor did not send is an exception the
  // process did not handle: its second chance.
  void report_death(traced_process& process, int signal) {
    // Once the run is ending, every SIGKILL is its end's.
    if (process.death_reported || (signal == SIGKILL && (process.killed || end_.ending()))) return;
    if (signal == SIGKILL && meter_.memory().killed_for_memory()) return;
    process.death_reported = true;
    const bool known = process.fault_signal == signal && process.fault_code != breakpoint_code;
    const std::uint32_t code = known ? process.fault_code : INVOKE_SIGNAL_CODE(signal);
    apply({.kind = debug_event_kind::exception, .exception_code = code, .first_chance = false}, 0);
  }

  // Carries out what the event handling decided; `subject` is the process
  // that a creation event brought.
  event_action apply(const debug_event& event, pid_t subject) {
    const event_action action =
        handle_debug_event(event, params_.flags, live_processes_, process_limit_);
    live_processes_ = action.live_processes;
    if (action.finished) end_.last_process_exited();
    if (action.record_crash) {
      result_.outcome = INVOKE_CRASH;
      result_.exception_code = event.exception_code;
      status_.state = INVOKE_STATE_CRASHED;
    }
    if (action.request_stop) end_.ask();
    if (event.kind == debug_event_kind::process_creation && subject != 0 && subject != program_) {
      meter_.further_process_made(subject);
    }
    // A process made while the run is ending (its creator's fork was under
    // way) ends at once, as every other one.
    const bool made_while_ending =
        end_.ending() && event.kind == debug_event_kind::process_creation;
    if ((action.terminate_new_process || made_while_ending) && subject != 0) end_.kill(subject);
    if (action.violation_text != nullptr) {
      result_.outcome = INVOKE_SECURITY_VIOLATION;
      result_.text = const_cast<char*>(action.violation_text);
    }
    return action;
  }

  void nothing_left() {
    live_processes_ = 0;
    end_.nothing_left();
  }

  void measure() { meter_.measure(end_.program_gone()); }
  bool watch_memory() { return meter_.watch_memory(end_.program_gone()); }

  // The accounting pass on the latest measurement, then the callback, then
  // the end that either asks for.
  void check_limits_and_poll() {
    const pass_result passed = accounting_pass(status_, meter_.latest(), params_);
    status_ = passed.status;
    if (passed.outcome) result_.outcome = *passed.outcome;
    if (passed.stop) end_.ask();
    if (callback_ != nullptr && !end_.asked() && callback_(&status_) != 0) end_.ask();
    if (end_.stage() == run_stage::end_asked) {
      measure();  // the figures as the run is ended
      end_.end();
    }
  }

  void write_result() {
    measure();
    write_end_of_run(meter_.final_figures(), end_.program(meter_.memory().refused()), result_);
  }

  const pid_t program_;
  const invoke_params& params_;
  const invoke_callback callback_;
  invoke_result& result_;
  tracee_table tracees_;
  run_meter meter_;
  run_end end_;
  change_waiter waiter_;
  invoke_status status_{};
  int live_processes_ = 0;
  // The bound on processes at a time; 0: none.
  const std::uint32_t process_limit_ = process_bound(params_.flags, params_.process_limit);
};

}  // namespace

void supervise(pid_t program, std::int64_t creation_ns, const invoke_params& params,
               invoke_callback callback, invoke_result& result, platform::wake_timer& timer,
               platform::memory_cgroup* group, platform::box* box) {
  supervisor(program, creation_ns, params, callback, result, timer, group, box).run();
}

}  // namespace supervision
