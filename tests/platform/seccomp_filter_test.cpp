// The containment's seccomp filter, run on calls made up here by a small
// interpreter of the instructions it uses: every architecture's half is
// checked, also the 32-bit one that a kernel without 32-bit emulation can
// never run. Both variants: with Landlock's signal scope, and without it,
// where the filter limits signals itself.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/audit.h>
#include <linux/falloc.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <linux/sockios.h>
#include <sched.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/resource.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <vector>

#include "platform/containment.h"
#include "platform/filter_assembler.h"
#include "platform/host.h"

namespace platform {
namespace {

constexpr std::uint32_t allowed = SECCOMP_RET_ALLOW;
constexpr std::uint32_t eperm = SECCOMP_RET_ERRNO | EPERM;
constexpr std::uint32_t enosys = SECCOMP_RET_ERRNO | ENOSYS;

// What the kernel would answer for `call`; nullopt for an instruction this
// interpreter does not know, a jump out of the program or no return.
std::optional<std::uint32_t> run_filter(const sock_fprog& program, const seccomp_data& call) {
  unsigned char data[sizeof call];
  std::memcpy(data, &call, sizeof call);
  std::uint32_t accumulator = 0;
  for (std::size_t at = 0; at < program.len; ++at) {
    const sock_filter& op = program.filter[at];
    switch (op.code) {
      case BPF_LD | BPF_W | BPF_ABS:
        if (op.k + 4 > sizeof data) return std::nullopt;
        std::memcpy(&accumulator, data + op.k, 4);
        break;
      case BPF_ALU | BPF_AND | BPF_K:
        accumulator &= op.k;
        break;
      case BPF_JMP | BPF_JA:
        at += op.k;
        break;
      case BPF_JMP | BPF_JEQ | BPF_K:
        at += accumulator == op.k ? op.jt : op.jf;
        break;
      case BPF_JMP | BPF_JGT | BPF_K:
        at += accumulator > op.k ? op.jt : op.jf;
        break;
      case BPF_JMP | BPF_JGE | BPF_K:
        at += accumulator >= op.k ? op.jt : op.jf;
        break;
      case BPF_JMP | BPF_JSET | BPF_K:
        at += (accumulator & op.k) != 0 ? op.jt : op.jf;
        break;
      case BPF_RET | BPF_K:
        return op.k;
      default:
        return std::nullopt;
    }
  }
  return std::nullopt;
}

constexpr pid_t program = 4242;
constexpr pid_t other = 77;
constexpr std::uint32_t x32_bit = 0x40000000;

struct made_up_call {
  const char* what;
  std::uint32_t arch;
  std::uint32_t nr;
  std::uint64_t args[3];
  std::uint32_t with_scope;     // the answer where Landlock limits signals
  std::uint32_t without_scope;  // where the filter does
};

constexpr std::uint64_t minus(pid_t pid) { return static_cast<std::uint32_t>(-pid); }

// The kernel's own numbers of each architecture.
const made_up_call calls[] = {
    {"clone untraced", AUDIT_ARCH_X86_64, 56, {CLONE_UNTRACED | SIGCHLD}, eperm, eperm},
    {"clone", AUDIT_ARCH_X86_64, 56, {SIGCHLD}, allowed, allowed},
    {"clone3", AUDIT_ARCH_X86_64, 435, {}, enosys, enosys},
    // Every namespace flag is refused, by clone or by unshare, and setns
    // outright; the other flags of both calls stay allowed.
    {"clone CLONE_NEWUSER", AUDIT_ARCH_X86_64, 56, {CLONE_NEWUSER | SIGCHLD}, eperm, eperm},
    {"clone CLONE_NEWPID", AUDIT_ARCH_X86_64, 56, {CLONE_NEWPID | SIGCHLD}, eperm, eperm},
    {"clone CLONE_NEWNET", AUDIT_ARCH_X86_64, 56, {CLONE_NEWNET | SIGCHLD}, eperm, eperm},
    {"x32 clone CLONE_NEWNS", AUDIT_ARCH_X86_64, 56 | x32_bit, {CLONE_NEWNS}, eperm, eperm},
    {"clone a thread",
     AUDIT_ARCH_X86_64,
     56,
     {CLONE_VM | CLONE_FS | CLONE_FILES | CLONE_SIGHAND | CLONE_THREAD},
     allowed,
     allowed},
    {"unshare CLONE_NEWUTS", AUDIT_ARCH_X86_64, 272, {CLONE_NEWUTS}, eperm, eperm},
    {"unshare CLONE_NEWIPC", AUDIT_ARCH_X86_64, 272, {CLONE_NEWIPC}, eperm, eperm},
    {"unshare CLONE_NEWCGROUP", AUDIT_ARCH_X86_64, 272, {CLONE_NEWCGROUP}, eperm, eperm},
    {"unshare CLONE_NEWTIME", AUDIT_ARCH_X86_64, 272, {0x00000080}, eperm, eperm},
    {"x32 unshare CLONE_NEWUSER", AUDIT_ARCH_X86_64, 272 | x32_bit, {CLONE_NEWUSER}, eperm, eperm},
    {"unshare CLONE_FILES", AUDIT_ARCH_X86_64, 272, {CLONE_FILES}, allowed, allowed},
    {"setns", AUDIT_ARCH_X86_64, 308, {3, CLONE_NEWUTS}, eperm, eperm},
    {"x32 setns", AUDIT_ARCH_X86_64, 308 | x32_bit, {3, 0}, eperm, eperm},
    {"prlimit64 self", AUDIT_ARCH_X86_64, 302, {program}, allowed, allowed},
    {"prlimit64 0", AUDIT_ARCH_X86_64, 302, {0}, allowed, allowed},
    {"prlimit64 other", AUDIT_ARCH_X86_64, 302, {other}, eperm, eperm},
    {"shmget", AUDIT_ARCH_X86_64, 29, {}, enosys, enosys},
    {"semget", AUDIT_ARCH_X86_64, 64, {}, enosys, enosys},
    {"msgget", AUDIT_ARCH_X86_64, 68, {}, enosys, enosys},
    {"x32 shmget", AUDIT_ARCH_X86_64, 29 | x32_bit, {}, enosys, enosys},
    {"kill other", AUDIT_ARCH_X86_64, 62, {other}, allowed, eperm},
    {"kill own group", AUDIT_ARCH_X86_64, 62, {minus(program)}, allowed, allowed},
    {"fcntl F_SETOWN other", AUDIT_ARCH_X86_64, 72, {0, F_SETOWN, other}, allowed, eperm},
    {"fcntl F_SETOWN other's group",
     AUDIT_ARCH_X86_64,
     72,
     {0, F_SETOWN, minus(other)},
     allowed,
     eperm},
    {"fcntl F_SETOWN self", AUDIT_ARCH_X86_64, 72, {0, F_SETOWN, program}, allowed, allowed},
    {"fcntl F_SETOWN own group",
     AUDIT_ARCH_X86_64,
     72,
     {0, F_SETOWN, minus(program)},
     allowed,
     allowed},
    {"fcntl F_SETOWN none", AUDIT_ARCH_X86_64, 72, {0, F_SETOWN, 0}, allowed, allowed},
    {"fcntl F_SETOWN_EX", AUDIT_ARCH_X86_64, 72, {0, F_SETOWN_EX, 0}, allowed, eperm},
    {"fcntl F_SETSIG", AUDIT_ARCH_X86_64, 72, {0, F_SETSIG, SIGKILL}, allowed, allowed},
    {"fcntl F_GETOWN_EX", AUDIT_ARCH_X86_64, 72, {0, F_GETOWN_EX, 0}, allowed, allowed},
    {"x32 fcntl F_SETOWN other",
     AUDIT_ARCH_X86_64,
     72 | x32_bit,
     {0, F_SETOWN, other},
     allowed,
     eperm},
    {"ioctl FIOSETOWN", AUDIT_ARCH_X86_64, 16, {0, FIOSETOWN}, allowed, eperm},
    {"ioctl SIOCSPGRP", AUDIT_ARCH_X86_64, 16, {0, SIOCSPGRP}, allowed, eperm},
    {"ioctl FIONREAD", AUDIT_ARCH_X86_64, 16, {0, FIONREAD}, allowed, allowed},
    {"pidfd_send_signal", AUDIT_ARCH_X86_64, 424, {}, allowed, eperm},

    {"i386 clone untraced", AUDIT_ARCH_I386, 120, {CLONE_UNTRACED | SIGCHLD}, eperm, eperm},
    {"i386 clone3", AUDIT_ARCH_I386, 435, {}, enosys, enosys},
    {"i386 clone CLONE_NEWUSER", AUDIT_ARCH_I386, 120, {CLONE_NEWUSER | SIGCHLD}, eperm, eperm},
    {"i386 unshare CLONE_NEWNET", AUDIT_ARCH_I386, 310, {CLONE_NEWNET}, eperm, eperm},
    {"i386 unshare CLONE_FS", AUDIT_ARCH_I386, 310, {CLONE_FS}, allowed, allowed},
    {"i386 setns", AUDIT_ARCH_I386, 346, {3, 0}, eperm, eperm},
    {"i386 prlimit64 other", AUDIT_ARCH_I386, 340, {other}, eperm, eperm},
    {"i386 ipc", AUDIT_ARCH_I386, 117, {23}, enosys, enosys},
    {"i386 semget", AUDIT_ARCH_I386, 393, {}, enosys, enosys},
    {"i386 shmget", AUDIT_ARCH_I386, 395, {}, enosys, enosys},
    {"i386 msgctl", AUDIT_ARCH_I386, 402, {}, enosys, enosys},
    {"i386 call after msgctl", AUDIT_ARCH_I386, 403, {}, allowed, allowed},
    {"i386 pause (x86-64 shmget)", AUDIT_ARCH_I386, 29, {}, allowed, allowed},
    {"i386 kill other", AUDIT_ARCH_I386, 37, {other}, allowed, eperm},
    {"i386 kill self", AUDIT_ARCH_I386, 37, {program}, allowed, allowed},
    {"i386 tgkill other", AUDIT_ARCH_I386, 270, {other}, allowed, eperm},
    {"i386 fcntl F_SETOWN other", AUDIT_ARCH_I386, 55, {0, F_SETOWN, other}, allowed, eperm},
    {"i386 fcntl64 F_SETOWN other", AUDIT_ARCH_I386, 221, {0, F_SETOWN, other}, allowed, eperm},
    {"i386 fcntl64 F_SETOWN self", AUDIT_ARCH_I386, 221, {0, F_SETOWN, program}, allowed, allowed},
    {"i386 fcntl64 F_SETOWN_EX", AUDIT_ARCH_I386, 221, {0, F_SETOWN_EX, 0}, allowed, eperm},
    {"i386 ioctl FIOSETOWN", AUDIT_ARCH_I386, 54, {0, FIOSETOWN}, allowed, eperm},
    {"i386 pidfd_send_signal", AUDIT_ARCH_I386, 424, {}, allowed, eperm},

    {"another architecture",
     AUDIT_ARCH_AARCH64,
     62,
     {},
     SECCOMP_RET_KILL_PROCESS,
     SECCOMP_RET_KILL_PROCESS},
};

std::optional<std::uint32_t> answer(const containment& contained, const made_up_call& call) {
  seccomp_data data{};
  data.nr = static_cast<int>(call.nr);
  data.arch = call.arch;
  for (int i = 0; i < 3; ++i) data.args[i] = call.args[i];
  return run_filter(contained.install().filter, data);
}

class SeccompFilter : public testing::TestWithParam<bool> {
 protected:
  void SetUp() override {
    if (!GetParam() && landlock_abi() < 6) {
      GTEST_SKIP() << "this kernel's Landlock has no signal scope (ABI " << landlock_abi() << ")";
    }
  }
  // The host as probed, or one whose Landlock has no signal scope (the
  // parameter true): the seccomp fallback for signals.
  static host on() {
    host found = probed_host();
    if (GetParam()) found.signal_scope = false;
    return found;
  }
};

TEST_P(SeccompFilter, AnswersEachArchitecturesCalls) {
  containment contained;
  ASSERT_EQ(contained.prepare(on(), false), 0);
  contained.aim_at(program);
  for (const made_up_call& call : calls) {
    const auto answered = answer(contained, call);
    ASSERT_TRUE(answered) << call.what << ": the filter did not end in a return";
    EXPECT_EQ(*answered, GetParam() ? call.without_scope : call.with_scope) << call.what;
  }
}

// Every way of each architecture to signal another process, aimed at
// another process and at the program: refused where the filter limits
// signals, and every call at the program allowed.
TEST_P(SeccompFilter, ChecksEverySignalCallOfEachArchitecture) {
  const struct {
    const char* what;
    std::uint32_t arch;
    std::uint32_t nr;
    std::size_t target;     // the argument that names whom it signals
    std::uint64_t command;  // fcntl's and ioctl's argument 1, 0 for the others
  } signal_calls[] = {
      {"kill", AUDIT_ARCH_X86_64, 62, 0, 0},
      {"tkill", AUDIT_ARCH_X86_64, 200, 0, 0},
      {"tgkill", AUDIT_ARCH_X86_64, 234, 0, 0},
      {"rt_sigqueueinfo", AUDIT_ARCH_X86_64, 129, 0, 0},
      {"rt_tgsigqueueinfo", AUDIT_ARCH_X86_64, 297, 0, 0},
      {"pidfd_send_signal", AUDIT_ARCH_X86_64, 424, 0, 0},
      {"fcntl F_SETOWN", AUDIT_ARCH_X86_64, 72, 2, F_SETOWN},
      {"ioctl FIOSETOWN", AUDIT_ARCH_X86_64, 16, 2, FIOSETOWN},
      {"x32 kill", AUDIT_ARCH_X86_64, 62 | x32_bit, 0, 0},
      {"x32 tkill", AUDIT_ARCH_X86_64, 200 | x32_bit, 0, 0},
      {"x32 tgkill", AUDIT_ARCH_X86_64, 234 | x32_bit, 0, 0},
      {"x32 rt_sigqueueinfo", AUDIT_ARCH_X86_64, 524 | x32_bit, 0, 0},
      {"x32 rt_tgsigqueueinfo", AUDIT_ARCH_X86_64, 536 | x32_bit, 0, 0},
      {"x32 pidfd_send_signal", AUDIT_ARCH_X86_64, 424 | x32_bit, 0, 0},
      {"x32 fcntl F_SETOWN", AUDIT_ARCH_X86_64, 72 | x32_bit, 2, F_SETOWN},
      {"x32 ioctl SIOCSPGRP", AUDIT_ARCH_X86_64, 16 | x32_bit, 2, SIOCSPGRP},
      {"i386 kill", AUDIT_ARCH_I386, 37, 0, 0},
      {"i386 tkill", AUDIT_ARCH_I386, 238, 0, 0},
      {"i386 tgkill", AUDIT_ARCH_I386, 270, 0, 0},
      {"i386 rt_sigqueueinfo", AUDIT_ARCH_I386, 178, 0, 0},
      {"i386 rt_tgsigqueueinfo", AUDIT_ARCH_I386, 335, 0, 0},
      {"i386 pidfd_send_signal", AUDIT_ARCH_I386, 424, 0, 0},
      {"i386 fcntl F_SETOWN", AUDIT_ARCH_I386, 55, 2, F_SETOWN},
      {"i386 fcntl64 F_SETOWN", AUDIT_ARCH_I386, 221, 2, F_SETOWN},
      {"i386 ioctl SIOCSPGRP", AUDIT_ARCH_I386, 54, 2, SIOCSPGRP},
  };
  containment contained;
  ASSERT_EQ(contained.prepare(on(), false), 0);
  contained.aim_at(program);
  for (const auto& call : signal_calls) {
    // The owner-setting ioctls and pidfd_send_signal name no pid a filter
    // can read: refused whoever they aim at.
    const bool aim_unseen =
        call.nr % x32_bit == 424 || call.command == FIOSETOWN || call.command == SIOCSPGRP;
    for (const pid_t target : {other, program}) {
      made_up_call made{call.what, call.arch, call.nr, {}, allowed, allowed};
      made.args[1] = call.command;
      made.args[call.target] = static_cast<std::uint32_t>(target);
      if (target == other || aim_unseen) made.without_scope = eperm;
      EXPECT_EQ(answer(contained, made), GetParam() ? made.without_scope : made.with_scope)
          << call.what << (target == other ? " aimed at another process" : " aimed at itself");
    }
  }
}

// With further processes allowed, the filter cannot know their pids: it
// leaves signals and owners to Landlock, as where Landlock has the scope. In
// a box, the program's own pid namespace leaves it nothing else to name. The
// namespace rules stay in both cases.
TEST_P(SeccompFilter, LeavesSignalsAloneWhenChildrenAreAllowedOrInABox) {
  for (const bool boxed : {false, true}) {
    containment contained;
    ASSERT_EQ(contained.prepare(on(), !boxed, boxed), 0);
    contained.aim_at(program);
    for (const made_up_call& call : calls) {
      EXPECT_EQ(answer(contained, call), call.with_scope)
          << call.what << (boxed ? " in a box" : " with further processes allowed");
    }
  }
}

// The exec filter of a run under a memory limit stops each architecture's
// execve and execveat at its entry, and nothing else.
TEST(ExecFilter, TracesEveryArchitecturesExecAndNothingElse) {
  constexpr std::uint32_t trace = SECCOMP_RET_TRACE;
  const struct {
    const char* what;
    std::uint32_t arch;
    std::uint32_t nr;
    std::uint32_t answer;
  } exec_calls[] = {
      {"execve", AUDIT_ARCH_X86_64, 59, trace},
      {"execveat", AUDIT_ARCH_X86_64, 322, trace},
      {"x32 execve", AUDIT_ARCH_X86_64, 520 | x32_bit, trace},
      {"x32 execveat", AUDIT_ARCH_X86_64, 545 | x32_bit, trace},
      {"i386 execve", AUDIT_ARCH_I386, 11, trace},
      {"i386 execveat", AUDIT_ARCH_I386, 358, trace},
      {"fork", AUDIT_ARCH_X86_64, 57, allowed},
      {"x32 fork", AUDIT_ARCH_X86_64, 57 | x32_bit, allowed},
      {"i386 close (x86-64 execve)", AUDIT_ARCH_I386, 6, allowed},
      {"i386 call 59", AUDIT_ARCH_I386, 59, allowed},
      {"another architecture", AUDIT_ARCH_AARCH64, 221, allowed},
  };
  containment contained;
  contained.guard_memory();
  ASSERT_EQ(contained.prepare(probed_host(), false), 0);
  for (const auto& call : exec_calls) {
    seccomp_data data{};
    data.nr = static_cast<int>(call.nr);
    data.arch = call.arch;
    EXPECT_EQ(run_filter(contained.install().exec_filter, data), call.answer) << call.what;
  }
}

// Under a file size limit (solo's output limit), the calls that allocate a
// file's blocks past its length are refused; without one, they are left alone.
TEST_P(SeccompFilter, UnderAFileSizeLimitAllocationPastTheLengthIsRefused) {
  constexpr std::uint32_t eopnotsupp = SECCOMP_RET_ERRNO | EOPNOTSUPP;
  constexpr std::uint32_t enotty = SECCOMP_RET_ERRNO | ENOTTY;
  // with_scope: the answer under the limit; without_scope: without one.
  const made_up_call cases[] = {
      {"fallocate", AUDIT_ARCH_X86_64, 285, {1, 0}, allowed, allowed},
      {"fallocate keeping the size",
       AUDIT_ARCH_X86_64,
       285,
       {1, FALLOC_FL_KEEP_SIZE},
       eopnotsupp,
       allowed},
      {"fallocate punching a hole",
       AUDIT_ARCH_X86_64,
       285,
       {1, FALLOC_FL_KEEP_SIZE | FALLOC_FL_PUNCH_HOLE},
       allowed,
       allowed},
      {"fallocate zeroing a range",
       AUDIT_ARCH_X86_64,
       285,
       {1, FALLOC_FL_ZERO_RANGE},
       eopnotsupp,
       allowed},
      {"x32 fallocate",
       AUDIT_ARCH_X86_64,
       285 | x32_bit,
       {1, FALLOC_FL_KEEP_SIZE},
       eopnotsupp,
       allowed},
      {"ioctl FS_IOC_RESVSP64", AUDIT_ARCH_X86_64, 16, {1, 0x4030582a}, enotty, allowed},
      {"ioctl FS_IOC_ZERO_RANGE", AUDIT_ARCH_X86_64, 16, {1, 0x40305839}, enotty, allowed},
      {"x32 ioctl FS_IOC_RESVSP",
       AUDIT_ARCH_X86_64,
       514 | x32_bit,
       {1, 0x402c5828},
       enotty,
       allowed},
      {"ioctl FIONREAD", AUDIT_ARCH_X86_64, 16, {1, FIONREAD}, allowed, allowed},
      {"i386 fallocate keeping the size",
       AUDIT_ARCH_I386,
       324,
       {1, FALLOC_FL_KEEP_SIZE},
       eopnotsupp,
       allowed},
      {"i386 fallocate", AUDIT_ARCH_I386, 324, {1, 0}, allowed, allowed},
      {"i386 ioctl FS_IOC_RESVSP64", AUDIT_ARCH_I386, 54, {1, 0x402c582a}, enotty, allowed},
      {"i386 ioctl FS_IOC_RESVSP64 with the 64-bit record",
       AUDIT_ARCH_I386,
       54,
       {1, 0x4030582a},
       enotty,
       allowed},
  };
  rlimit unlimited{};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &unlimited), 0);
  containment free;
  ASSERT_EQ(free.prepare(on(), false), 0);
  rlimit limited = unlimited;
  limited.rlim_cur = 1 << 20;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limited), 0);
  containment bounded;
  const int prepared = bounded.prepare(on(), false);
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &unlimited), 0);
  ASSERT_EQ(prepared, 0);
  for (const made_up_call& call : cases) {
    EXPECT_EQ(answer(bounded, call), call.with_scope) << call.what;
    EXPECT_EQ(answer(free, call), call.without_scope) << call.what;
  }
}

// The kernel's side doors are shut on every ABI, in every variant of the
// filter: io_uring and the keyring as absent (ENOSYS), the privileged calls
// and those that reach other processes as an unprivileged caller meets them
// (EPERM). The calls next to each range stay open.
TEST_P(SeccompFilter, ShutsTheKernelsSideDoorsOnEveryAbi) {
  const struct {
    const char* what;
    std::uint32_t arch;
    std::uint32_t nr;
    std::uint32_t answer;
  } doors[] = {
      {"io_uring_setup", AUDIT_ARCH_X86_64, 425, enosys},
      {"io_uring_enter", AUDIT_ARCH_X86_64, 426, enosys},
      {"io_uring_register", AUDIT_ARCH_X86_64, 427, enosys},
      {"x32 io_uring_setup", AUDIT_ARCH_X86_64, 425 | x32_bit, enosys},
      {"i386 io_uring_setup", AUDIT_ARCH_I386, 425, enosys},
      {"i386 io_uring_enter", AUDIT_ARCH_I386, 426, enosys},
      {"i386 io_uring_register", AUDIT_ARCH_I386, 427, enosys},
      {"add_key", AUDIT_ARCH_X86_64, 248, enosys},
      {"request_key", AUDIT_ARCH_X86_64, 249, enosys},
      {"keyctl", AUDIT_ARCH_X86_64, 250, enosys},
      {"x32 keyctl", AUDIT_ARCH_X86_64, 250 | x32_bit, enosys},
      {"i386 add_key", AUDIT_ARCH_I386, 286, enosys},
      {"i386 request_key", AUDIT_ARCH_I386, 287, enosys},
      {"i386 keyctl", AUDIT_ARCH_I386, 288, enosys},
      {"bpf", AUDIT_ARCH_X86_64, 321, eperm},
      {"userfaultfd", AUDIT_ARCH_X86_64, 323, eperm},
      {"perf_event_open", AUDIT_ARCH_X86_64, 298, eperm},
      {"process_vm_readv", AUDIT_ARCH_X86_64, 310, eperm},
      {"process_vm_writev", AUDIT_ARCH_X86_64, 311, eperm},
      {"x32 process_vm_readv", AUDIT_ARCH_X86_64, 539 | x32_bit, eperm},
      {"x32 process_vm_writev", AUDIT_ARCH_X86_64, 540 | x32_bit, eperm},
      {"x32 kexec_load", AUDIT_ARCH_X86_64, 528 | x32_bit, eperm},
      {"pidfd_getfd", AUDIT_ARCH_X86_64, 438, eperm},
      {"open_by_handle_at", AUDIT_ARCH_X86_64, 304, eperm},
      {"fanotify_init", AUDIT_ARCH_X86_64, 300, eperm},
      {"acct", AUDIT_ARCH_X86_64, 163, eperm},
      {"mount", AUDIT_ARCH_X86_64, 165, eperm},
      {"umount2", AUDIT_ARCH_X86_64, 166, eperm},
      {"reboot", AUDIT_ARCH_X86_64, 169, eperm},
      {"init_module", AUDIT_ARCH_X86_64, 175, eperm},
      {"quotactl", AUDIT_ARCH_X86_64, 179, eperm},
      {"finit_module", AUDIT_ARCH_X86_64, 313, eperm},
      {"kexec_load", AUDIT_ARCH_X86_64, 246, eperm},
      {"kexec_file_load", AUDIT_ARCH_X86_64, 320, eperm},
      {"pivot_root", AUDIT_ARCH_X86_64, 155, eperm},
      {"clock_settime", AUDIT_ARCH_X86_64, 227, eperm},
      {"open_tree", AUDIT_ARCH_X86_64, 428, eperm},
      {"fspick", AUDIT_ARCH_X86_64, 433, eperm},
      {"mount_setattr", AUDIT_ARCH_X86_64, 442, eperm},
      {"quotactl_fd", AUDIT_ARCH_X86_64, 443, eperm},
      {"open_tree_attr", AUDIT_ARCH_X86_64, 467, eperm},
      {"i386 mount", AUDIT_ARCH_I386, 21, eperm},
      {"i386 umount2", AUDIT_ARCH_I386, 52, eperm},
      {"i386 init_module", AUDIT_ARCH_I386, 128, eperm},
      {"i386 delete_module", AUDIT_ARCH_I386, 129, eperm},
      {"i386 bpf", AUDIT_ARCH_I386, 357, eperm},
      {"i386 userfaultfd", AUDIT_ARCH_I386, 374, eperm},
      {"i386 process_vm_readv", AUDIT_ARCH_I386, 347, eperm},
      {"i386 perf_event_open", AUDIT_ARCH_I386, 336, eperm},
      {"i386 clock_adjtime64", AUDIT_ARCH_I386, 405, eperm},
      {"i386 fsopen", AUDIT_ARCH_I386, 430, eperm},
      {"i386 pidfd_getfd", AUDIT_ARCH_I386, 438, eperm},
      // Their neighbours.
      {"sync", AUDIT_ARCH_X86_64, 162, allowed},
      {"gettid", AUDIT_ARCH_X86_64, 186, allowed},
      {"waitid", AUDIT_ARCH_X86_64, 247, allowed},
      {"ioprio_set", AUDIT_ARCH_X86_64, 251, allowed},
      {"pidfd_open", AUDIT_ARCH_X86_64, 434, allowed},
      {"name_to_handle_at", AUDIT_ARCH_X86_64, 303, allowed},
      {"kcmp", AUDIT_ARCH_X86_64, 312, allowed},
      {"personality", AUDIT_ARCH_X86_64, 135, allowed},
      {"io_setup", AUDIT_ARCH_X86_64, 206, allowed},
      {"memfd_create", AUDIT_ARCH_X86_64, 319, allowed},
      {"getrandom", AUDIT_ARCH_X86_64, 318, allowed},
      {"i386 close_range", AUDIT_ARCH_I386, 436, allowed},
      {"i386 time", AUDIT_ARCH_I386, 13, allowed},
      {"i386 getpid", AUDIT_ARCH_I386, 20, allowed},
      {"i386 brk", AUDIT_ARCH_I386, 45, allowed},
      {"i386 get_kernel_syms", AUDIT_ARCH_I386, 130, allowed},
      {"i386 mmap2", AUDIT_ARCH_I386, 192, allowed},
      {"i386 keyctl's neighbour", AUDIT_ARCH_I386, 289, allowed},
      {"i386 memfd_create", AUDIT_ARCH_I386, 356, allowed},
  };
  for (const bool children_allowed : {false, true}) {
    containment contained;
    ASSERT_EQ(contained.prepare(on(), children_allowed), 0);
    contained.aim_at(program);
    for (const auto& door : doors) {
      seccomp_data data{};
      data.nr = static_cast<int>(door.nr);
      data.arch = door.arch;
      EXPECT_EQ(run_filter(contained.install().filter, data), door.answer)
          << door.what << (children_allowed ? " with children allowed" : "");
    }
  }
}

// The assembler's binary search over call numbers sends every number where
// its route says, and every other one to the default, at the edges of each
// route and of each split too: route sets of every size up to beyond a
// split, singles and ranges, returns and jumps, checked number by number.
TEST(FilterAssembler, DispatchesEveryNumberAsItsRouteSays) {
  constexpr std::uint32_t otherwise = 7;
  for (std::uint32_t count = 0; count <= 40; ++count) {
    filter_assembler code;
    std::vector<filter_assembler::route> routes;
    std::vector<filter_assembler::label> labels;
    for (std::uint32_t i = 0; i < count; ++i) {
      // Singles and ranges of 2 to 4 numbers, some next to each other, the
      // first one a number above the lowest.
      const std::uint32_t first = 1 + i * 5 + (i % 3 == 1 ? 1 : 0);
      const std::uint32_t last = first + (i % 4 == 1 ? 0 : 1 + i % 3);
      if (i % 2 == 0) {
        routes.push_back({first, last, 0, true, 1000 + i});
      } else {
        labels.push_back(code.new_label());
        routes.push_back({first, last, labels.back()});
      }
    }
    code.load(offsetof(seccomp_data, nr));
    // In an order of their own: the assembler sorts them.
    std::reverse(routes.begin(), routes.end());
    code.dispatch(routes, otherwise);
    for (const auto& route : routes) {
      if (route.returns) continue;
      code.place(route.to);
      code.ret(2000 + route.first);
    }
    std::vector<sock_filter> filter;
    ASSERT_TRUE(code.finish(filter)) << count << " routes";
    const sock_fprog program{static_cast<unsigned short>(filter.size()), filter.data()};
    for (std::uint32_t nr = 0; nr <= count * 5 + 8; ++nr) {
      std::uint32_t expected = otherwise;
      for (const auto& route : routes) {
        if (nr >= route.first && nr <= route.last) {
          expected = route.returns ? route.action : 2000 + route.first;
        }
      }
      seccomp_data call{};
      call.nr = static_cast<int>(nr);
      EXPECT_EQ(run_filter(program, call), expected)
          << "number " << nr << " of " << count << " routes";
    }
    seccomp_data largest{};
    largest.nr = -1;
    EXPECT_EQ(run_filter(program, largest), otherwise) << count << " routes";
  }
}

TEST(FilterAssembler, OverlappingRoutesFailTheFinish) {
  filter_assembler code;
  code.load(offsetof(seccomp_data, nr));
  code.dispatch({{10, 20, 0, true, 1}, {20, 30, 0, true, 2}}, 0);
  std::vector<sock_filter> filter;
  EXPECT_FALSE(code.finish(filter));
}

INSTANTIATE_TEST_SUITE_P(Kernels, SeccompFilter, testing::Values(false, true),
                         [](const testing::TestParamInfo<bool>& info) {
                           return info.param ? "SeccompFallback" : "SignalScope";
                         });

}  // namespace
}  // namespace platform
