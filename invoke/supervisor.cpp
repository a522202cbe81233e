#include "invoke/supervisor.h"

#include <sys/wait.h>

#include <algorithm>
#include <cerrno>
#include <cmath>

#include "invoke/accounting.h"
#include "invoke/debug_event.h"
#include "invoke/tracees.h"
#include "platform/exceptions.h"
#include "platform/monotonic_clock.h"
#include "platform/process_meter.h"
#include "platform/tracing.h"

namespace supervision {
namespace {

using platform::tracee_change;

constexpr std::int64_t nanoseconds_per_ms = 1'000'000;
constexpr std::int64_t longest_wait_ns = 100 * nanoseconds_per_ms;
constexpr std::int64_t shortest_wait_ns = 2 * nanoseconds_per_ms;

// Milliseconds as the records hold them: the lower 32 bits.
std::uint32_t to_ms(std::int64_t nanoseconds) {
  return static_cast<std::uint32_t>(nanoseconds / nanoseconds_per_ms);
}

std::int64_t cpu_ns(const rusage& usage) {
  const auto ns = [](const timeval& time) {
    return static_cast<std::int64_t>(time.tv_sec) * 1'000'000'000 + time.tv_usec * 1000;
  };
  return ns(usage.ru_utime) + ns(usage.ru_stime);
}

bool is_stop_signal(int signal) {
  return signal == SIGSTOP || signal == SIGTSTP || signal == SIGTTIN || signal == SIGTTOU;
}

class supervisor {
 public:
  supervisor(pid_t program, std::int64_t creation_ns, const invoke_params& params,
             invoke_callback callback, invoke_result& result, platform::wake_timer& timer)
      : program_(program),
        creation_ns_(creation_ns),
        params_(params),
        callback_(callback),
        result_(result),
        timer_(timer),
        meter_(program) {
    status_.state = INVOKE_STATE_RUNNING;
    status_.utilization = 1.0;
  }

  supervisor(const supervisor&) = delete;
  supervisor& operator=(const supervisor&) = delete;

  // Should the run be cut short (an allocation failed), no tracee outlives it.
  ~supervisor() {
    if (!finished_) kill_everything();
  }

  void run() {
    tracees_.add_process(program_, false);
    apply({debug_event_kind::process_creation}, program_);
    platform::resume(program_, 0);
    while (!finished_) {
      set_wait_period();
      const platform::tracee_wait_result waited = platform::wait_for_tracee();
      if (waited.tid > 0) {
        on_change(platform::describe_change(waited.tid, waited.status), waited.usage);
      } else if (waited.error == ECHILD) {
        lose_everything();
      }
      pass();
      if (callback_ != nullptr && !stop_requested_) stop_requested_ = callback_(&status_) != 0;
      if (stop_requested_ && !termination_done_ && !finished_) terminate_program();
    }
    finish();
  }

 private:
  // Waits at most 100 ms; less when the CPU time limit is near, so that it
  // is found exceeded soon after it is.
  void set_wait_period() {
    std::int64_t period = longest_wait_ns;
    if (params_.time_limit != 0 && !stop_requested_ && !program_reaped_) {
      const std::int64_t remaining_ms =
          static_cast<std::int64_t>(params_.time_limit) + 1 - status_.cpu_time;
      if (remaining_ms * nanoseconds_per_ms < longest_wait_ns) {
        // A program with several threads spends CPU time faster than wall time.
        const double rate =
            std::isnan(status_.utilization) ? 1.0 : std::clamp(status_.utilization, 1.0, 64.0);
        period = std::clamp(static_cast<std::int64_t>(remaining_ms * nanoseconds_per_ms / rate),
                            shortest_wait_ns, longest_wait_ns);
      }
    }
    timer_.set_period(period);
  }

  void on_change(const tracee_change& change, const rusage& usage) {
    switch (change.what) {
      case tracee_change::kind::ended:
        on_ended(change.tid, change.status, usage);
        break;
      case tracee_change::kind::signal_stop:
        on_signal(change.tid, change.signal);
        break;
      case tracee_change::kind::forked:
      case tracee_change::kind::cloned:
        on_new_tracee(change.tid, change.other, change.what == tracee_change::kind::forked);
        break;
      case tracee_change::kind::execed:
        if (const traced_thread* thread = tracees_.find_thread(change.tid)) {
          tracees_.take_over_first_thread(thread->process, change.other);
        }
        apply({debug_event_kind::dll_load}, change.tid);
        platform::resume(change.tid, 0);
        break;
      case tracee_change::kind::exiting:
        on_exiting(change.tid, change.status);
        break;
    }
  }

  void on_signal(pid_t tid, int signal) {
    traced_thread* thread = tracees_.find_thread(tid);
    if (thread == nullptr) {
      // A new tracee whose first stop came before its creator's event.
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
    if (traced_process* process = tracees_.find_process(thread->process)) {
      process->fault_signal = signal;
      process->fault_code = code;
    }
    const event_action action = apply({debug_event_kind::exception, code, true}, 0);
    platform::resume(tid, action.pass_to_program ? signal : 0);
  }

  // Registers a tracee first seen at its own stop, as a thread of a known
  // process or as a new process.
  traced_thread* adopt(pid_t tid) {
    const pid_t pid = platform::process_of_thread(tid).value_or(tid);
    if (pid != tid && tracees_.find_process(pid) != nullptr) {
      tracees_.add_thread(tid, pid, true);
      apply({debug_event_kind::thread_creation}, 0);
    } else {
      tracees_.add_process(tid, true);
      apply({debug_event_kind::process_creation}, tid);
    }
    return tracees_.find_thread(tid);
  }

  void on_new_tracee(pid_t creator, pid_t tid, bool forked) {
    if (tracees_.find_thread(tid) == nullptr) {
      const traced_thread* creator_thread = tracees_.find_thread(creator);
      const pid_t creator_process = creator_thread ? creator_thread->process : creator;
      if (!forked && platform::is_other_thread_of(creator_process, tid)) {
        tracees_.add_thread(tid, creator_process, true);
        apply({debug_event_kind::thread_creation}, 0);
      } else {
        tracees_.add_process(tid, true);
        apply({debug_event_kind::process_creation}, tid);
      }
    }
    platform::resume(creator, 0);
  }

  // The first thread of a process stopped at its exit (only first threads
  // stop there). Its exit status is the reliable witness of a death by a
  // signal, which takes every thread of the process; for the program, the
  // resident peak is read while it is still there.
  void on_exiting(pid_t tid, int status) {
    const traced_thread* thread = tracees_.find_thread(tid);
    if (traced_process* process = thread ? tracees_.find_process(thread->process) : nullptr) {
      if (thread->process == program_) sample_memory(tid);
      if (WIFSIGNALED(status)) report_death(*process, WTERMSIG(status));
    }
    platform::resume(tid, 0);
  }

  void on_ended(pid_t tid, int status, const rusage& usage) {
    const traced_thread* thread = tracees_.find_thread(tid);
    if (thread == nullptr) return;  // not one of ours, or a thread an exec replaced
    const pid_t pid = thread->process;
    if (tid != pid) {
      tracees_.remove_thread(tid);
      apply({debug_event_kind::thread_exit}, 0);
      return;
    }
    if (traced_process* process = tracees_.find_process(pid); process && WIFSIGNALED(status)) {
      report_death(*process, WTERMSIG(status));
    }
    if (pid == program_) {
      program_reaped_ = true;
      program_status_ = status;
      program_usage_ = usage;
    }
    tracees_.remove_process(pid);
    apply({debug_event_kind::process_exit}, 0);
  }

  // A death by a signal that the supervisor did not send is an exception the
  // process did not handle: its second chance.
  void report_death(traced_process& process, int signal) {
    if (process.death_reported || (signal == SIGKILL && process.killed)) return;
    process.death_reported = true;
    const bool known = process.fault_signal == signal && process.fault_code != breakpoint_code;
    const std::uint32_t code = known ? process.fault_code : INVOKE_SIGNAL_CODE(signal);
    apply({debug_event_kind::exception, code, false}, 0);
  }

  // Carries out what the event handling decided; `subject` is the process
  // that a creation event brought.
  event_action apply(const debug_event& event, pid_t subject) {
    const event_action action = handle_debug_event(event, params_.flags, live_processes_);
    live_processes_ = action.live_processes;
    if (action.finished) finished_ = true;
    if (action.record_crash) {
      result_.outcome = INVOKE_CRASH;
      result_.exception_code = event.exception_code;
      status_.state = INVOKE_STATE_CRASHED;
    }
    if (action.request_stop) stop_requested_ = true;
    if (action.terminate_new_process && subject != 0) {
      platform::kill_process(subject);
      if (traced_process* process = tracees_.find_process(subject)) process->killed = true;
    }
    if (action.violation_text != nullptr) {
      result_.outcome = INVOKE_SECURITY_VIOLATION;
      result_.text = const_cast<char*>(action.violation_text);
    }
    return action;
  }

  void lose_everything() {
    // Nothing is left to wait for: whatever is still counted ended unseen.
    live_processes_ = 0;
    finished_ = true;
    program_reaped_ = true;
  }

  // Reads the resident set of the program, or, when `tid` is not 0, of that
  // thread of it should the first have gone.
  void sample_memory(pid_t tid) {
    const pid_t other = tid != 0 && tid != program_ ? tid : tracees_.other_running_thread(program_);
    if (const auto usage = meter_.memory(other)) {
      memory_ = usage->resident;
      peak_memory_ = std::max({peak_memory_, usage->resident, usage->peak_resident});
    }
  }

  // Measures the program, at most once a millisecond: events can come much
  // faster than that, and within the same millisecond the figures are kept.
  measurement measure() {
    const std::uint32_t wall_time = to_ms(platform::monotonic_ns() - creation_ns_);
    if (program_reaped_) {
      cpu_time_ = to_ms(cpu_ns(program_usage_));
      memory_ = 0;
    } else if (!measured_ || wall_time != measured_at_) {
      measured_ = true;
      measured_at_ = wall_time;
      if (const auto cpu = meter_.cpu_time_ns()) cpu_time_ = to_ms(*cpu);
      sample_memory(0);
    }
    return {cpu_time_, wall_time, memory_, peak_memory_};
  }

  void pass() {
    const pass_result passed = accounting_pass(status_, measure(), params_);
    status_ = passed.status;
    if (passed.outcome) result_.outcome = *passed.outcome;
    if (passed.stop) stop_requested_ = true;
  }

  void terminate_program() {
    termination_done_ = true;
    // A reaped program has ended on its own, and its pid may be someone else's.
    if (program_reaped_) return;
    platform::kill_process(program_);
    if (traced_process* process = tracees_.find_process(program_)) process->killed = true;
    terminated_ = true;
  }

  void finish() {
    result_.cpu_time = program_reaped_ ? to_ms(cpu_ns(program_usage_)) : status_.cpu_time;
    result_.wall_time = to_ms(platform::monotonic_ns() - creation_ns_);
    const std::uint64_t max_rss =
        static_cast<std::uint64_t>(std::max(program_usage_.ru_maxrss, 0L));
    result_.peak_memory = std::max(peak_memory_, platform::saturated_bytes(max_rss * 1024));
    if (terminated_) {
      result_.exit_code = 0;
    } else if (WIFSIGNALED(program_status_)) {
      result_.exit_code = 128 + static_cast<std::uint32_t>(WTERMSIG(program_status_));
    } else {
      result_.exit_code = static_cast<std::uint32_t>(WEXITSTATUS(program_status_));
    }
    result_.terminated = terminated_ ? 1 : 0;
  }

  // Ends every tracee and reaps it, for a run that cannot go on.
  void kill_everything() {
    tracees_.for_each_process([](pid_t pid, traced_process&) { platform::kill_process(pid); });
    while (!tracees_.empty()) {
      const platform::tracee_wait_result waited = platform::wait_for_tracee();
      if (waited.tid == 0) {
        if (waited.error == ECHILD) return;
        continue;
      }
      if (WIFSTOPPED(waited.status)) {
        // Still stopped, so not reaped: its id is still its own.
        platform::kill_process(waited.tid);
        platform::resume(waited.tid, 0);
      } else if (tracees_.find_process(waited.tid) != nullptr) {
        tracees_.remove_process(waited.tid);
      }
    }
  }

  const pid_t program_;
  const std::int64_t creation_ns_;
  const invoke_params& params_;
  const invoke_callback callback_;
  invoke_result& result_;
  platform::wake_timer& timer_;
  platform::process_meter meter_;
  tracee_table tracees_;

  invoke_status status_{};
  int live_processes_ = 0;
  bool stop_requested_ = false;
  bool termination_done_ = false;
  bool terminated_ = false;
  bool finished_ = false;

  bool program_reaped_ = false;
  int program_status_ = 0;
  rusage program_usage_{};
  // The latest measurement; a failed reading keeps the one before.
  std::uint32_t cpu_time_ = 0;
  std::uint32_t memory_ = 0;
  std::uint32_t peak_memory_ = 0;  // the largest resident set or peak seen
  bool measured_ = false;
  std::uint32_t measured_at_ = 0;  // wall time of the latest measurement, ms
};

}  // namespace

void supervise(pid_t program, std::int64_t creation_ns, const invoke_params& params,
               invoke_callback callback, invoke_result& result, platform::wake_timer& timer) {
  supervisor(program, creation_ns, params, callback, result, timer).run();
}

}  // namespace supervision
