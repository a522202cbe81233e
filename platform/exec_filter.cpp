#include "platform/exec_filter.h"

#include <linux/audit.h>
#include <linux/seccomp.h>

#include <cstddef>
#include <cstdint>
#include <iterator>

#include "platform/containment.h"

namespace platform {
namespace {

constexpr std::uint32_t x32_bit = 0x40000000;

// Jumps count the instructions skipped. x32 calls come with the x86-64
// architecture and the x32 bit, cleared before the comparison; 520 and 545
// are x32's own execve and execveat.
sock_filter exec_entry_code[] = {
    /* 0 */ BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)),
    /* 1 */ BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, AUDIT_ARCH_X86_64, 2, 0),  // to 4
    /* 2 */ BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, AUDIT_ARCH_I386, 8, 0),    // to 11
    /* 3 */ BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
    /* 4 */ BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
    /* 5 */ BPF_STMT(BPF_ALU | BPF_AND | BPF_K, ~x32_bit),
    /* 6 */ BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, 59, 8, 0),   // execve, to 15
    /* 7 */ BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, 322, 7, 0),  // execveat
    /* 8 */ BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, 520, 6, 0),  // x32 execve
    /* 9 */ BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, 545, 5, 0),  // x32 execveat
    /* 10 */ BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
    /* 11 */ BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
    /* 12 */ BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, 11, 2, 0),   // i386 execve
    /* 13 */ BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, 358, 1, 0),  // i386 execveat
    /* 14 */ BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
    /* 15 */ BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_TRACE),
};

const sock_fprog exec_entry_program{static_cast<unsigned short>(std::size(exec_entry_code)),
                                    exec_entry_code};

}  // namespace

const sock_fprog& exec_entry_filter() { return exec_entry_program; }

void containment::guard_memory() noexcept {
  guard_memory_ = true;
  install_.exec_filter = exec_entry_program;
}

}  // namespace platform
