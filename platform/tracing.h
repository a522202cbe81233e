#pragma once

// The ptrace requests the supervisor makes of its tracees, and what a wait
// status of a tracee means. Every request must come from the tracing thread.

#include <signal.h>
#include <sys/types.h>

#include <cstdint>
#include <optional>

namespace platform {

// Options set on the program at its first stop and inherited by every tracee:
// follow forks, vforks, clones and execs, stop where a seccomp filter asks
// for the tracer (SECCOMP_RET_TRACE), stop before exiting (until
// skip_exit_stop), and kill every tracee if the tracer ends.
bool set_trace_options(pid_t pid);

// Keeps the other options of a stopped thread but lets it exit without the
// stop before its exit. Only a process's first thread needs that stop: when a
// process dies of a signal, the first thread's exit status says so.
void skip_exit_stop(pid_t tid);

// Lets a stopped tracee go on, delivering `signal` (0: none).
void resume(pid_t tid, int signal);

// Lets a tracee stopped at an exec's entry go on to that call's exit, where
// it stops again (exec_failed) unless the call never returns (an exec that
// succeeds stops at its event instead, exec_done, and resume() from there
// goes on without that stop).
void resume_to_call_exit(pid_t tid);

// Sends SIGKILL to a whole process. Only for a process that has not been
// reaped: a reaped pid may already belong to someone else.
void kill_process(pid_t pid);

// One state change of a tracee, as a wait status tells it.
struct tracee_change {
  enum class kind {
    ended,        // reaped, with its end in `signal` and `exit_code`
    signal_stop,  // stopped by `signal`: a signal-delivery stop or a group stop
    forked,       // made a new process `other` (fork or vfork)
    cloned,       // made a new thread or process `other` (clone)
    exec_entry,   // about to run execve or execveat (stopped by the seccomp filter)
    exec_done,    // ran execve; `other` is the thread id it had before
    exec_failed,  // returned from execve (after resume_to_call_exit): the exec failed
    exiting,      // about to exit, with the end it will have in `signal` and `exit_code`
  };
  kind what = kind::ended;
  pid_t tid = 0;
  // A stop's signal; for an end, the signal that ended it, 0 for an exit.
  int signal = 0;
  int exit_code = 0;  // for an end that is an exit
  // 0 when not known: the tracee went away (a SIGKILL) before it could be asked.
  pid_t other = 0;
};

// What the wait status `status` of `tid` means; asks the tracee for the
// message of a fork, clone, exec or exit stop.
tracee_change describe_change(pid_t tid, int status);

// The signal information of a tracee stopped at a signal-delivery stop;
// nothing at a group stop (or when the tracee is gone).
std::optional<siginfo_t> signal_info(pid_t tid);

// The stack pointer of a stopped tracee.
std::optional<std::uintptr_t> stack_pointer(pid_t tid);

// Whether `address` lies in a mapping of `tid` that may be read or written.
bool is_accessible(pid_t tid, std::uintptr_t address);

// Whether `tid` is a thread of the process `pid` other than its first. Asks
// the kernel directly (no /proc), in constant time.
bool is_other_thread_of(pid_t pid, pid_t tid);

// Whether any thread has the id `tid` (a zombie included), in constant time.
bool thread_exists(pid_t tid);

}  // namespace platform
