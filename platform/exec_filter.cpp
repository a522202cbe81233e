#include "platform/exec_filter.h"

#include <linux/audit.h>
#include <linux/seccomp.h>

#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/filter_assembler.h"

namespace platform {
namespace {

// x32 calls come with the x86-64 architecture and the x32 bit, cleared
// before the comparison; 520 and 545 are x32's own execve and execveat.
std::vector<sock_filter> write_exec_filter() {
  filter_assembler code;
  const auto x86_64 = code.new_label();
  const auto i386 = code.new_label();
  const auto trace = code.new_label();
  code.load(offsetof(seccomp_data, arch));
  code.jump_if(BPF_JEQ, AUDIT_ARCH_X86_64, x86_64);
  code.jump_if(BPF_JEQ, AUDIT_ARCH_I386, i386);
  code.ret(SECCOMP_RET_ALLOW);
  code.place(x86_64);
  code.load(offsetof(seccomp_data, nr));
  code.emit(BPF_STMT(BPF_ALU | BPF_AND | BPF_K, ~x32_bit));
  for (const std::uint32_t call : {59u, 322u, 520u, 545u}) {  // execve, execveat, x32's two
    code.jump_if(BPF_JEQ, call, trace);
  }
  code.ret(SECCOMP_RET_ALLOW);
  code.place(i386);
  code.load(offsetof(seccomp_data, nr));
  for (const std::uint32_t call : {11u, 358u}) code.jump_if(BPF_JEQ, call, trace);
  code.ret(SECCOMP_RET_ALLOW);
  code.place(trace);
  code.ret(SECCOMP_RET_TRACE);
  std::vector<sock_filter> filter;
  code.finish(filter);  // every jump is short and placed
  return filter;
}

}  // namespace

const sock_fprog& exec_entry_filter() {
  static const std::vector<sock_filter> code = write_exec_filter();
  static const sock_fprog program{static_cast<unsigned short>(code.size()),
                                  const_cast<sock_filter*>(code.data())};
  return program;
}

}  // namespace platform
