#include "platform/tracing.h"

#include <sys/ptrace.h>
#include <sys/syscall.h>
#include <sys/user.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace platform {

namespace {
// TRACESYSGOOD tells a system-call stop (only ever asked for at an exec's
// entry, see resume_to_call_exit) from a SIGTRAP.
constexpr long following_options = PTRACE_O_TRACEFORK | PTRACE_O_TRACEVFORK | PTRACE_O_TRACECLONE |
                                   PTRACE_O_TRACEEXEC | PTRACE_O_TRACESECCOMP |
                                   PTRACE_O_TRACESYSGOOD | PTRACE_O_EXITKILL;
}  // namespace

bool set_trace_options(pid_t pid) {
  return ptrace(PTRACE_SETOPTIONS, pid, nullptr, following_options | PTRACE_O_TRACEEXIT) == 0;
}

void skip_exit_stop(pid_t tid) { ptrace(PTRACE_SETOPTIONS, tid, nullptr, following_options); }

void resume(pid_t tid, int signal) {
  // Fails only for a tracee that a SIGKILL has already taken; its end follows.
  ptrace(PTRACE_CONT, tid, nullptr, static_cast<long>(signal));
}

void resume_to_call_exit(pid_t tid) { ptrace(PTRACE_SYSCALL, tid, nullptr, 0L); }

void kill_process(pid_t pid) { kill(pid, SIGKILL); }

namespace {

void set_end(tracee_change& change, int status) {
  if (WIFSIGNALED(status)) {
    change.signal = WTERMSIG(status);
  } else {
    change.exit_code = WEXITSTATUS(status);
  }
}

}  // namespace

tracee_change describe_change(pid_t tid, int status) {
  tracee_change change;
  change.tid = tid;
  if (!WIFSTOPPED(status)) {
    set_end(change, status);
    return change;
  }
  const int event = status >> 16;
  unsigned long message = 0;
  // A tracee that a SIGKILL took in between has no message: 0 stands for
  // "not known" (a new tracee is then registered at its own first stop).
  if (event != 0 && ptrace(PTRACE_GETEVENTMSG, tid, nullptr, &message) != 0) message = 0;
  switch (event) {
    case PTRACE_EVENT_FORK:
    case PTRACE_EVENT_VFORK:
      change.what = tracee_change::kind::forked;
      change.other = static_cast<pid_t>(message);
      break;
    case PTRACE_EVENT_CLONE:
      change.what = tracee_change::kind::cloned;
      change.other = static_cast<pid_t>(message);
      break;
    case PTRACE_EVENT_EXEC:
      change.what = tracee_change::kind::exec_done;
      change.other = static_cast<pid_t>(message);
      break;
    case PTRACE_EVENT_SECCOMP:
      change.what = tracee_change::kind::exec_entry;
      break;
    case PTRACE_EVENT_EXIT:
      change.what = tracee_change::kind::exiting;
      set_end(change, static_cast<int>(message));
      break;
    default:
      if (WSTOPSIG(status) == (SIGTRAP | 0x80)) {
        change.what = tracee_change::kind::exec_failed;
        break;
      }
      change.what = tracee_change::kind::signal_stop;
      change.signal = WSTOPSIG(status);
      break;
  }
  return change;
}

std::optional<siginfo_t> signal_info(pid_t tid) {
  siginfo_t info;
  if (ptrace(PTRACE_GETSIGINFO, tid, nullptr, &info) != 0) return std::nullopt;
  return info;
}

std::optional<std::uintptr_t> stack_pointer(pid_t tid) {
  user_regs_struct registers;
  if (ptrace(PTRACE_GETREGS, tid, nullptr, &registers) != 0) return std::nullopt;
  return static_cast<std::uintptr_t>(registers.rsp);
}

bool is_accessible(pid_t tid, std::uintptr_t address) {
  const std::string path = "/proc/" + std::to_string(tid) + "/maps";
  FILE* maps = std::fopen(path.c_str(), "re");
  if (maps == nullptr) return false;
  bool accessible = false;
  char* line = nullptr;
  std::size_t capacity = 0;
  while (getline(&line, &capacity, maps) > 0) {
    std::uintptr_t low = 0, high = 0;
    char permissions[5] = {};
    if (std::sscanf(line, "%" SCNxPTR "-%" SCNxPTR " %4s", &low, &high, permissions) == 3 &&
        address >= low && address < high) {
      accessible = permissions[0] == 'r' || permissions[1] == 'w';
      break;
    }
  }
  std::free(line);
  std::fclose(maps);
  return accessible;
}

bool is_other_thread_of(pid_t pid, pid_t tid) {
  // Signal 0 is only checked, never sent: ESRCH when `tid` is not in `pid`
  // (EPERM would still mean it is, under an account that may not signal it).
  return pid != tid && (syscall(SYS_tgkill, pid, tid, 0) == 0 || errno == EPERM);
}

bool thread_exists(pid_t tid) {
  // kill() looks the id up among all threads, not only first ones.
  return tid > 0 && (kill(tid, 0) == 0 || errno == EPERM);
}

}  // namespace platform
