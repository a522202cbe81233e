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

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <optional>

#include "platform/containment.h"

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
    pretend_without_signal_scope(GetParam());
  }
  void TearDown() override { pretend_without_signal_scope(false); }
};

TEST_P(SeccompFilter, AnswersEachArchitecturesCalls) {
  containment contained;
  ASSERT_EQ(contained.prepare(false), 0);
  contained.aim_at(program);
  for (const made_up_call& call : calls) {
    const auto answered = answer(contained, call);
    ASSERT_TRUE(answered) << call.what << ": the filter did not end in a return";
    EXPECT_EQ(*answered, GetParam() ? call.without_scope : call.with_scope) << call.what;
  }
}

// With further processes allowed, the filter cannot know their pids: it
// leaves signals and owners to Landlock, as where Landlock has the scope.
TEST_P(SeccompFilter, LeavesSignalsAloneWhenChildrenAreAllowed) {
  containment contained;
  ASSERT_EQ(contained.prepare(true), 0);
  contained.aim_at(program);
  for (const made_up_call& call : calls) {
    EXPECT_EQ(answer(contained, call), call.with_scope) << call.what;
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
  ASSERT_EQ(free.prepare(false), 0);
  rlimit limited = unlimited;
  limited.rlim_cur = 1 << 20;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limited), 0);
  containment bounded;
  const int prepared = bounded.prepare(false);
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &unlimited), 0);
  ASSERT_EQ(prepared, 0);
  for (const made_up_call& call : cases) {
    EXPECT_EQ(answer(bounded, call), call.with_scope) << call.what;
    EXPECT_EQ(answer(free, call), call.without_scope) << call.what;
  }
}

INSTANTIATE_TEST_SUITE_P(Kernels, SeccompFilter, testing::Values(false, true),
                         [](const testing::TestParamInfo<bool>& info) {
                           return info.param ? "SeccompFallback" : "SignalScope";
                         });

}  // namespace
}  // namespace platform
