#include "platform/debuggee.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/ptrace.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>

#include "platform/tracing.h"
#include "platform/unique_fd.h"

namespace platform {
namespace {

// A descriptor at 3 or above, close-on-exec, so that setting up 0, 1 and 2 in
// the child cannot overwrite it (the caller may have closed its own 0, 1, 2).
unique_fd above_standard(unique_fd fd) {
  if (!fd || fd.get() > 2) return fd;
  return unique_fd(fcntl(fd.get(), F_DUPFD_CLOEXEC, 3));
}

// The kernel's struct sigaction, for the raw system call.
struct kernel_sigaction {
  void (*handler)(int);
  unsigned long flags;
  void (*restorer)();
  unsigned long mask;
};

[[noreturn]] void report_and_exit(int error_pipe, int error) {
  while (write(error_pipe, &error, sizeof error) < 0 && errno == EINTR) {
  }
  _exit(127);
}

// Runs in the child between fork and exec: only async-signal-safe calls, and
// raw system calls where a sanitizer or the C library would step in.
[[noreturn]] void become_program(const debuggee_launch& launch, int null_device, int error_pipe) {
  const kernel_sigaction default_action{SIG_DFL, 0, nullptr, 0};
  for (int signal = 1; signal < NSIG; ++signal) {
    syscall(SYS_rt_sigaction, signal, &default_action, nullptr, sizeof(unsigned long));
  }
  const unsigned long no_signals = 0;
  syscall(SYS_rt_sigprocmask, SIG_SETMASK, &no_signals, nullptr, sizeof no_signals);

  if (setsid() < 0) report_and_exit(error_pipe, errno);

  if (launch.standard_descriptors != nullptr) {
    // Copy all three out of the way first: one may be another's target.
    int copies[3];
    for (int i = 0; i < 3; ++i) {
      copies[i] = fcntl(launch.standard_descriptors[i], F_DUPFD_CLOEXEC, 3);
      if (copies[i] < 0) report_and_exit(error_pipe, errno);
    }
    for (int i = 0; i < 3; ++i) {
      if (dup2(copies[i], i) < 0) report_and_exit(error_pipe, errno);
    }
  } else {
    for (int i = 0; i < 3; ++i) {
      if (dup2(null_device, i) < 0) report_and_exit(error_pipe, errno);
    }
    // Close-on-exec rather than closed: the error pipe must outlive a failing exec.
    if (syscall(SYS_close_range, 3u, ~0u, CLOSE_RANGE_CLOEXEC) != 0) {
      report_and_exit(error_pipe, errno);
    }
  }

  if (launch.directory != nullptr && chdir(launch.directory) != 0)
    report_and_exit(error_pipe, errno);

  if (launch.identity != nullptr) {
    const account& identity = *launch.identity;
    // Raw calls: the C library's would try to change every thread of the
    // parent, which the child does not have.
    if (syscall(SYS_setgroups, identity.groups.size(), identity.groups.data()) != 0 ||
        syscall(SYS_setresgid, identity.gid, identity.gid, identity.gid) != 0 ||
        syscall(SYS_setresuid, identity.uid, identity.uid, identity.uid) != 0) {
      report_and_exit(error_pipe, errno);
    }
  }
  // Until the trace options (which kill tracees when the tracer ends) are set
  // at the exec stop, the end of the calling thread must end the child too.
  // Set after the identity switch, which clears it.
  syscall(SYS_prctl, PR_SET_PDEATHSIG, SIGKILL, 0, 0, 0);

  // Stop until the parent has set the trace options, so that the exec is
  // reported as the exec event and nothing else can be mistaken for it.
  if (syscall(SYS_ptrace, PTRACE_TRACEME, 0, 0, 0) != 0) report_and_exit(error_pipe, errno);
  kill(getpid(), SIGSTOP);
  execve(launch.path, launch.arguments, launch.environment);
  report_and_exit(error_pipe, errno);
}

// Reaps a child that has ended or is ending, letting it on from any stop.
void reap(pid_t pid) {
  for (;;) {
    int status = 0;
    const pid_t waited = waitpid(pid, &status, __WALL | __WNOTHREAD);
    if (waited < 0 && errno == EINTR) continue;
    if (waited < 0 || !WIFSTOPPED(status)) return;
    resume(pid, 0);
  }
}

// The errno that the child wrote before it ended; EIO when it wrote none
// (something killed it on its way).
int reported_error(int error_pipe) {
  int error = 0;
  for (;;) {
    const ssize_t length = read(error_pipe, &error, sizeof error);
    if (length == static_cast<ssize_t>(sizeof error)) return error;
    if (length < 0 && errno == EINTR) continue;
    return EIO;
  }
}

bool is_event(int status, int event) { return WIFSTOPPED(status) && (status >> 16) == event; }

}  // namespace

debuggee_start start_debuggee(const debuggee_launch& launch) {
  int ends[2];
  if (pipe2(ends, O_CLOEXEC | O_NONBLOCK) != 0) return {0, errno};
  unique_fd error_reader = above_standard(unique_fd(ends[0]));
  unique_fd error_writer = above_standard(unique_fd(ends[1]));
  unique_fd null_device;
  if (launch.standard_descriptors == nullptr) {
    null_device = above_standard(unique_fd(open("/dev/null", O_RDWR | O_CLOEXEC)));
    if (!null_device) return {0, errno};
  }
  if (!error_reader || !error_writer) return {0, errno};
  // The child writes with a blocking descriptor.
  fcntl(error_writer.get(), F_SETFL, 0);

  const pid_t pid = fork();
  if (pid < 0) return {0, errno};
  if (pid == 0) become_program(launch, null_device.get(), error_writer.get());
  error_writer.reset();

  // The child stops itself once it is traced; then the options are set and
  // the next event is its exec, or its end when a step failed. A stop for any
  // other signal on its way is a signal someone sent it: it is delivered.
  // (The pipe cannot tell the exec by its closing: a child that another
  // thread forks meanwhile holds the write end too, until its own exec.)
  bool options_set = false;
  for (;;) {
    int status = 0;
    const pid_t waited = waitpid(pid, &status, __WALL | __WNOTHREAD);
    if (waited < 0) {
      if (errno == EINTR) continue;
      const int error = errno;
      kill_process(pid);
      reap(pid);
      return {0, error};
    }
    if (!WIFSTOPPED(status)) return {0, reported_error(error_reader.get())};
    if (is_event(status, PTRACE_EVENT_EXEC)) break;
    if (!options_set && WSTOPSIG(status) == SIGSTOP) {
      if (!set_trace_options(pid)) {
        const int error = errno;
        kill_process(pid);
        reap(pid);
        return {0, error};
      }
      options_set = true;
      resume(pid, 0);
      continue;
    }
    const bool signal_stop = (status >> 16) == 0;
    resume(pid, signal_stop ? WSTOPSIG(status) : 0);
  }
  return {pid, 0};
}

}  // namespace platform
