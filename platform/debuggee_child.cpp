// Built without sanitizers (see CMakeLists.txt): this code runs in a child
// that shares the caller's memory, where a sanitizer's bookkeeping would
// write into the state of the calling thread.

#include "platform/debuggee_child.h"

#include <fcntl.h>
#include <linux/capability.h>
#include <linux/close_range.h>
#include <linux/filter.h>
#include <linux/landlock.h>
#include <linux/prctl.h>
#include <linux/seccomp.h>
#include <linux/securebits.h>
#include <sched.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/ptrace.h>
#include <sys/resource.h>
#include <sys/syscall.h>

#include <cerrno>

#include "platform/child_steps.h"
#include "platform/raw_syscall.h"
#include "platform/write_rules.h"

namespace platform {
namespace {

using raw::address;
using raw::leave;
using raw::sys;

// The kernel's struct sigaction, for the raw system call.
struct kernel_sigaction {
  void (*handler)(int);
  unsigned long flags;
  void (*restorer)();
  unsigned long mask;
};

void set_up_descriptors(const child_plan& plan) {
  if (plan.standard_descriptors != nullptr) {
    // A source that is itself 0, 1 or 2 but not its own target could be
    // overwritten by an earlier dup2: only such a one is copied out of the
    // way first (each copy takes a slot under a small RLIMIT_NOFILE).
    long sources[3];
    for (int i = 0; i < 3; ++i) {
      const int source = plan.standard_descriptors[i];
      sources[i] = source;
      if (source >= 0 && source <= 2 && source != i) {
        sources[i] = sys(SYS_fcntl, source, F_DUPFD_CLOEXEC, 3);
        check(plan, sources[i]);
      }
    }
    for (int i = 0; i < 3; ++i) {
      // dup2 onto itself would leave a close-on-exec flag set.
      check(plan, sources[i] == i ? sys(SYS_fcntl, i, F_SETFD, 0) : sys(SYS_dup2, sources[i], i));
    }
    return;
  }
  for (int i = 0; i < 3; ++i) check(plan, sys(SYS_dup2, plan.null_device, i));
  // Close-on-exec rather than closed: the error pipe must outlive a failing exec.
  check(plan, sys(SYS_close_range, 3, ~0u, CLOSE_RANGE_CLOEXEC));
}

// Writing beneath `place`: files and directories in a directory, the file
// itself otherwise. A place that is not there is skipped.
void allow_writes_beneath(const child_plan& plan, int ruleset, const char* place) {
  struct __attribute__((packed)) {
    unsigned long long allowed_access;
    int parent_fd;
  } beneath{guarded_access, -1};
  long fd = sys(SYS_open, address(place), O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (fd == -ENOTDIR) {
    fd = sys(SYS_open, address(place), O_PATH | O_CLOEXEC);
    beneath.allowed_access = LANDLOCK_ACCESS_FS_WRITE_FILE;
  }
  if (fd == -ENOENT) return;
  check(plan, fd);
  beneath.parent_fd = static_cast<int>(fd);
  const long added =
      sys(SYS_landlock_add_rule, ruleset, LANDLOCK_RULE_PATH_BENEATH, address(&beneath), 0);
  sys(SYS_close, fd);
  check(plan, added);
}

// Writing beneath the box's own places: its /tmp and /dev/shm, and in a root
// of its own its /dev, the working directory and the caller's writable
// paths. (The caller's rules name the caller's entries of /, which a root of
// the box's own does not hold.)
void allow_box_writes(const child_plan& plan, int ruleset) {
  if (plan.box->writable != nullptr) {
    for (const char* const* place = plan.box->writable; *place != nullptr; ++place) {
      allow_writes_beneath(plan, ruleset, *place);
    }
    return;
  }
  for (const char* place : {"/tmp", "/dev/shm"}) allow_writes_beneath(plan, ruleset, place);
}

// A root caller's program keeps uid 0 but no capability: the bounding and
// ambient sets are emptied and the securebits locked so that no exec, and no
// change of uid, gives any back, then every set is emptied. In that order:
// the first steps need CAP_SETPCAP.
void drop_capabilities(const child_plan& plan) {
  for (long capability = 0; capability < 64; ++capability) {
    const long dropped = sys(SYS_prctl, PR_CAPBSET_DROP, capability, 0, 0, 0);
    if (dropped == -EINVAL) break;  // past the kernel's last capability
    check(plan, dropped);
  }
  check(plan, sys(SYS_prctl, PR_CAP_AMBIENT, PR_CAP_AMBIENT_CLEAR_ALL, 0, 0, 0));
  constexpr long bits = SECBIT_NOROOT | SECBIT_NOROOT_LOCKED | SECBIT_NO_SETUID_FIXUP |
                        SECBIT_NO_SETUID_FIXUP_LOCKED | SECBIT_KEEP_CAPS_LOCKED;
  check(plan, sys(SYS_prctl, PR_SET_SECUREBITS, bits, 0, 0, 0));
  __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
  __user_cap_data_struct none[2] = {};
  check(plan, sys(SYS_capset, address(&header), address(none)));
}

// What a program can no longer do to anything outside its own tree; see
// containment.h. After the first stop, so that the caller has aimed the
// filter at this pid.
void contain(const child_plan& plan) {
  const containment_install* contained = plan.containment;
  if (contained == nullptr) return;
  check(plan, sys(SYS_prctl, PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0));
  // The box's own /tmp and /dev/shm were mounted after the rules were made.
  if (plan.box != nullptr && contained->guards_writes && contained->landlock_ruleset >= 0) {
    allow_box_writes(plan, contained->landlock_ruleset);
  }
  if (contained->landlock_ruleset >= 0) {
    check(plan, sys(SYS_landlock_restrict_self, contained->landlock_ruleset, 0));
  }
  // Without the speculation flag, seccomp would switch on the store-bypass
  // mitigation on some kernels and slow the program down against a bare run;
  // it guards secrets inside one address space, which is not the threat here.
  check(plan, sys(SYS_seccomp, SECCOMP_SET_MODE_FILTER, SECCOMP_FILTER_FLAG_SPEC_ALLOW,
                  address(&contained->filter)));
  if (contained->exec_filter.len != 0) {
    check(plan, sys(SYS_seccomp, SECCOMP_SET_MODE_FILTER, SECCOMP_FILTER_FLAG_SPEC_ALLOW,
                    address(&contained->exec_filter)));
  }
}

// The child: resets ignored signals, starts a session, sets up its
// descriptors and directory, switches identity, asks to be traced and stops
// until the caller has set the trace options, installs the containment and
// executes.
int become_program(void* argument) {
  const child_plan& plan = *static_cast<const child_plan*>(argument);
  // In a box the program is the init's child: the init ends with the
  // calling thread, and the box with the init; the tracer already has it.
  const bool boxed = plan.box != nullptr;
  // The caller's handlers must never run here, on its memory: the child
  // starts with every signal blocked (the caller blocked them around the
  // clone) and never unblocks one. The exec resets every handled signal to
  // its default and the caller clears the mask at the exec stop, so only the
  // ignored ones need a reset here, one system call each.
  const kernel_sigaction default_action{SIG_DFL, 0, nullptr, 0};
  for (int signal = 1; signal < NSIG; ++signal) {
    if ((plan.ignored_signals >> (signal - 1) & 1) == 0) continue;
    sys(SYS_rt_sigaction, signal, address(&default_action), 0, sizeof(unsigned long));
  }
  // No process outlives its caller, at any moment.
  die_with_parent(plan);

  check(plan, sys(SYS_setsid));
  if (plan.set_stack_limit) {
    // Before the switch of identity: raising the hard limit needs root.
    const unsigned long limit[2] = {plan.stack_limit, plan.stack_limit};  // the kernel's rlimit64
    const long set = sys(SYS_prlimit64, 0, RLIMIT_STACK, address(limit), 0);
    if (set < 0) report_and_exit(plan, set, child_step::stack_limit);
  }
  set_up_descriptors(plan);
  if (plan.directory != nullptr) check(plan, sys(SYS_chdir, address(plan.directory)));
  if (plan.switch_identity) {
    check(plan, sys(SYS_setgroups, static_cast<long>(plan.group_count), address(plan.groups)));
    check(plan, sys(SYS_setresgid, plan.gid, plan.gid, plan.gid));
    check(plan, sys(SYS_setresuid, plan.uid, plan.uid, plan.uid));
    // A change of identity clears the death signal.
    die_with_parent(plan);
  }

  if (plan.drop_capabilities) drop_capabilities(plan);

  // Stop until the parent has set the trace options, so that the exec is
  // reported as the exec event and the program never runs without them. (A
  // boxed program stopped at its first instruction, traced from its creation.)
  if (!boxed) {
    check(plan, sys(SYS_ptrace, PTRACE_TRACEME, 0, 0, 0));
    sys(SYS_kill, sys(SYS_getpid), SIGSTOP);
  }
  contain(plan);
  report_and_exit(
      plan, sys(SYS_execve, address(plan.path), address(plan.arguments), address(plan.environment)),
      child_step::exec);
}

}  // namespace

int program_entry(void* plan) { return become_program(plan); }

pid_t clone_child(const child_plan& plan, void* stack_top, unsigned long box_namespaces) {
  if (plan.box != nullptr) {
    return static_cast<pid_t>(
        raw::clone(CLONE_VM | SIGCHLD | box_namespaces, stack_top, nullptr, box_init, &plan));
  }
  return static_cast<pid_t>(
      raw::clone(CLONE_VM | SIGCHLD, stack_top, nullptr, become_program, &plan));
}

}  // namespace platform
