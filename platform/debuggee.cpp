#include "platform/debuggee.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/ptrace.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <optional>

#include "base/unique_fd.h"
#include "platform/debuggee_child.h"
#include "platform/reaping.h"
#include "platform/tracing.h"

namespace platform {
namespace {

// A descriptor at 3 or above, close-on-exec, so that setting up 0, 1 and 2 in
// the child cannot overwrite it (the caller may have closed its own 0, 1, 2).
base::unique_fd above_standard(base::unique_fd fd) {
  if (!fd || fd.get() > 2) return fd;
  return base::unique_fd(fcntl(fd.get(), F_DUPFD_CLOEXEC, 3));
}

// The child's stack: a part of the caller's own, in the frame of
// start_debuggee, which stays there until the child has executed or ended.
// The child makes only system calls, in a few small frames of fixed size
// (120 bytes measured; 8 KiB leaves room for any build). A mapping of its
// own, with a guard page, would have to be unmapped again while another
// thread of the caller may run, and that interrupts every processor that
// runs one (a TLB shootdown): on a virtual machine that cost more than the
// rest of the start.
struct child_stack {
  static constexpr std::size_t size = 8 * 1024;
  alignas(16) char bytes[size];
  void* top() { return bytes + size; }  // 16-byte aligned
};

// Every signal blocked on the calling thread for the length of a clone: the
// child starts with that mask and keeps it until its exec, so that no
// handler of the caller ever runs on the child's stack, in the caller's memory.
class all_signals_blocked {
 public:
  all_signals_blocked() {
    sigset_t all;
    sigfillset(&all);
    pthread_sigmask(SIG_SETMASK, &all, &previous_);
  }
  ~all_signals_blocked() { pthread_sigmask(SIG_SETMASK, &previous_, nullptr); }
  all_signals_blocked(const all_signals_blocked&) = delete;
  all_signals_blocked& operator=(const all_signals_blocked&) = delete;

 private:
  sigset_t previous_;
};

// What the child wrote before it ended; EIO in a setup step when it wrote
// nothing (something killed it on its way).
child_failure reported_failure(int error_pipe) {
  child_failure failure;
  for (;;) {
    const ssize_t length = read(error_pipe, &failure, sizeof failure);
    if (length == static_cast<ssize_t>(sizeof failure)) return failure;
    if (length < 0 && errno == EINTR) continue;
    return {EIO, child_step::setup};
  }
}

// What following a box's init gave: the program, made by the init and
// stopped at its first stop (`first_stop`), or the error that ended the
// init before the program ran.
struct box_start {
  pid_t program = 0;
  std::optional<tracee_change> first_stop;
  int error = 0;
  bool init_reaped = false;
  child_failure failure;  // what the init reported, where it ended before the program ran
};

// Follows the box's init from its clone to its exec: sets the trace
// options at its first stop, so that the program it makes is a tracee from
// its creation on, takes the program's pid from its fork event, and lets it
// go at its exec (its own image, the caller's memory no longer shared). The
// program's first stop may come before the init's exec: it is kept.
box_start follow_box_init(pid_t init, int error_pipe) {
  using kind = tracee_change::kind;
  box_start started;
  bool init_execed = false;
  bool program_ended = false;
  while (!init_execed || (!started.first_stop && !program_ended)) {
    int status = 0;
    const pid_t waited = waitpid(started.program != 0 ? -1 : init, &status, __WALL | __WNOTHREAD);
    if (waited < 0) {
      if (errno == EINTR) continue;
      started.error = errno;
      break;
    }
    if (waited != init && waited != started.program) continue;
    const tracee_change change = describe_change(waited, status);
    if (waited == started.program) {
      if (change.what == kind::ended) {
        started.program = 0;  // ended with its box (its init failed); reaped
        program_ended = true;
      } else {
        started.first_stop = change;
      }
      continue;
    }
    if (change.what == kind::ended) {
      started.init_reaped = true;
      started.failure = reported_failure(error_pipe);
      started.error = started.failure.error;
      break;
    }
    if (change.what == kind::forked) {
      started.program = change.other;
      resume(init, 0);
    } else if (change.what == kind::exec_done) {
      ptrace(PTRACE_DETACH, init, nullptr, nullptr);
      init_execed = true;
    } else if (change.what == kind::signal_stop && change.signal == SIGSTOP) {
      if (!set_trace_options(init)) {
        started.error = errno;
        break;
      }
      resume(init, 0);
    } else {
      resume(init, 0);
    }
  }
  if (program_ended && started.error == 0) started.error = EIO;
  if (started.error != 0 && started.program != 0) {
    // Ended with its box; the tracer still reaps it.
    kill_and_reap(started.program);
    started.program = 0;
  }
  return started;
}

// The signals that the calling process ignores, bit n-1 for signal n, read
// from /proc/self/status: one read here saves the child a query of each of
// the 64 signals. Every signal when that cannot be read.
unsigned long long ignored_signals() {
  constexpr unsigned long long every_signal = ~0ull;
  const base::unique_fd status(open("/proc/self/status", O_RDONLY | O_CLOEXEC));
  if (!status) return every_signal;
  char text[4096];
  std::size_t length = 0;
  while (length < sizeof text - 1) {
    const ssize_t got = read(status.get(), text + length, sizeof text - 1 - length);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    length += static_cast<std::size_t>(got);
  }
  text[length] = '\0';
  const char* field = std::strstr(text, "\nSigIgn:");
  if (field == nullptr) return every_signal;
  const char* digits = field + std::strlen("\nSigIgn:");
  char* end = nullptr;
  const unsigned long long ignored = std::strtoull(digits, &end, 16);
  return end != digits ? ignored : every_signal;
}

}  // namespace

debuggee_start start_debuggee(const debuggee_launch& launch) {
  // Read before the pipe is made: under a small RLIMIT_NOFILE every
  // descriptor held at once counts.
  const unsigned long long ignored = ignored_signals();
  int ends[2];
  if (pipe2(ends, O_CLOEXEC | O_NONBLOCK) != 0) return {0, errno};
  base::unique_fd error_reader = above_standard(base::unique_fd(ends[0]));
  base::unique_fd error_writer = above_standard(base::unique_fd(ends[1]));
  base::unique_fd null_device;
  if (launch.standard_descriptors == nullptr) {
    null_device = above_standard(base::unique_fd(open("/dev/null", O_RDWR | O_CLOEXEC)));
    if (!null_device) return {0, errno};
  }
  if (!error_reader || !error_writer) return {0, errno};
  // The child writes with a blocking descriptor.
  fcntl(error_writer.get(), F_SETFL, 0);

  // Not CLONE_VFORK, as posix_spawn has it: the child stops itself before
  // exec so that the trace options (kill-on-exit among them) are set and the
  // containment is aimed at its pid before the program exists, and a caller
  // suspended until that exec could not answer the stop. Sharing the memory
  // is what saves the copy; the caller stays here until the child has
  // executed or been reaped, which keeps `plan` and `stack` alive for it.
  child_stack stack;
  child_stack init_stack;  // a box's init's, until its exec
  child_plan plan;
  plan.path = launch.path;
  plan.arguments = launch.arguments;
  plan.environment = launch.environment;
  plan.standard_descriptors = launch.standard_descriptors;
  plan.null_device = null_device.get();
  plan.error_pipe = error_writer.get();
  plan.error_reader = error_reader.get();
  plan.directory = launch.directory;
  if (launch.identity != nullptr) {
    plan.switch_identity = true;
    plan.uid = launch.identity->uid;
    plan.gid = launch.identity->gid;
    plan.groups = launch.identity->groups.data();
    plan.group_count = launch.identity->groups.size();
  }
  plan.drop_capabilities = launch.drop_capabilities;
  plan.parent = getpid();
  plan.ignored_signals = ignored;
  plan.containment = launch.contained != nullptr ? &launch.contained->install() : nullptr;
  if (launch.stack_limit != nullptr) {
    plan.set_stack_limit = true;
    plan.stack_limit = *launch.stack_limit;
  }

  pid_t pid = 0;
  if (launch.boxed != nullptr) {
    launch.boxed->set_program_stack(stack.top());
    plan.box = &launch.boxed->setup();
  }
  {
    const all_signals_blocked blocked;
    if (launch.boxed == nullptr) {
      pid = clone_child(plan, stack.top());
    } else {
      pid = clone_child(plan, init_stack.top(), launch.boxed->namespaces());
    }
  }
  if (pid < 0) {
    return {.pid = 0, .error = -pid, .box_failed = launch.boxed != nullptr, .box_cloned = false};
  }
  error_writer.reset();
  // In a box the program is the init's first child; the init is followed
  // to its exec, and the program from its first stop on, as a child would be.
  std::optional<tracee_change> pending_stop;
  if (launch.boxed != nullptr) {
    launch.boxed->init_started(pid);
    const box_start boxed = follow_box_init(pid, error_reader.get());
    if (boxed.init_reaped) launch.boxed->note_reaped(pid);
    if (boxed.program == 0) {
      return {.pid = 0,
              .error = boxed.error,
              .failed_step = boxed.failure.step,
              .box_failed = true,
              .box_cloned = true,
              .box_item = boxed.failure.item};
    }
    pid = boxed.program;
    pending_stop = boxed.first_stop;
  }

  // The child stops itself once it is traced; then the options are set, the
  // containment learns its pid, and the next event is its exec (where it is
  // moved into its memory group), or its end when a step failed. A signal that
  // someone sends it meanwhile stays pending until the program runs, but for
  // one that cannot be blocked (SIGSTOP): that is delivered.
  // (The pipe cannot tell the exec by its closing: a child that another
  // thread forks meanwhile holds the write end too, until its own exec.)
  using kind = tracee_change::kind;
  bool options_set = false;
  for (;;) {
    tracee_change change;
    if (pending_stop) {
      change = *pending_stop;
      pending_stop.reset();
    } else {
      int status = 0;
      if (waitpid(pid, &status, __WALL | __WNOTHREAD) < 0) {
        if (errno == EINTR) continue;
        const int error = errno;
        kill_and_reap(pid);
        return {0, error};
      }
      change = describe_change(pid, status);
    }
    if (change.what == kind::ended) {
      const child_failure failure = reported_failure(error_reader.get());
      return {0, failure.error, false, failure.step};
    }
    if (change.what == kind::exec_done) {
      // Into the group at the exec's stop, before the program's first
      // instruction: from here on every page it touches is charged there.
      // Not before the exec: until then the child shares the caller's
      // memory, and the group's out-of-memory killer, which kills every
      // process that shares its victim's memory, would end the caller with
      // it (a limit too small for the exec).
      if (launch.group != nullptr) {
        if (const int error = launch.group->enter(pid); error != 0) {
          kill_and_reap(pid);
          return {0, error, true};
        }
      }
      // The child has kept every signal blocked up to here: the program
      // starts with none blocked.
      const unsigned long no_signals = 0;
      if (ptrace(PTRACE_SETSIGMASK, pid, sizeof no_signals, &no_signals) != 0) {
        const int error = errno;
        kill_and_reap(pid);
        return {0, error};
      }
      break;
    }
    if (!options_set && change.what == kind::signal_stop && change.signal == SIGSTOP) {
      if (!set_trace_options(pid)) {
        const int error = errno;
        kill_and_reap(pid);
        return {0, error};
      }
      options_set = true;
      if (launch.contained != nullptr) {
        launch.contained->aim_at(launch.boxed != nullptr ? box::program_pid : pid);
      }
      resume(pid, 0);
      continue;
    }
    resume(pid, change.what == kind::signal_stop ? change.signal : 0);
  }
  return {pid, 0};
}

}  // namespace platform
