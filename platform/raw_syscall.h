#pragma once

// System calls without the C library, for the code that runs between a
// clone that shares the caller's memory and the exec: no errno (it would be
// the calling thread's), no cancellation point, no interceptor of a
// sanitizer. Only for files compiled without sanitizers.

#if !defined(__x86_64__)
#error "The start of a debuggee is written for x86-64 only"
#endif

namespace platform::raw {

// Returns the result or -errno.
inline long sys(long number, long a = 0, long b = 0, long c = 0, long d = 0, long e = 0) {
  long result;
  register long r10 asm("r10") = d;
  register long r8 asm("r8") = e;
  asm volatile("syscall"
               : "=a"(result)
               : "a"(number), "D"(a), "S"(b), "d"(c), "r"(r10), "r"(r8)
               : "rcx", "r11", "memory");
  return result;
}

inline long address(const void* pointer) { return reinterpret_cast<long>(pointer); }

// Ends the calling task (the child alone, not the caller's other threads).
[[noreturn]] inline void leave(int code) {
  for (;;) sys(60 /* SYS_exit */, code);
}

}  // namespace platform::raw

namespace platform::raw {

// clone(2) starting the child on `stack_top` (16-byte aligned, in memory
// that outlives it) in `entry(argument)`, which never returns into this
// frame: its result is the child's exit code. `parent_tid` receives a pidfd
// with CLONE_PIDFD. Returns the child's pid, or -errno. The C library's
// clone() would do, but sanitizers intercept it and treat the child as a
// fork.
inline long clone(unsigned long flags, void* stack_top, int* parent_tid, int (*entry)(void*),
                  const void* argument) {
  long result;
  register long child_tid asm("r10") = 0;
  register long tls asm("r8") = 0;
  register int (*entry_register)(void*) asm("r9") = entry;
  register const void* argument_register asm("r12") = argument;
  asm volatile(
      "syscall\n\t"
      "testq %%rax, %%rax\n\t"
      "jnz 1f\n\t"
      "xorl %%ebp, %%ebp\n\t"
      "movq %%r12, %%rdi\n\t"
      "callq *%%r9\n\t"
      "movl %%eax, %%edi\n\t"
      "movl %[exit], %%eax\n\t"
      "syscall\n\t"
      "hlt\n"
      "1:"
      : "=a"(result)
      : "a"(56 /* SYS_clone */), "D"(flags), "S"(stack_top), "d"(parent_tid), "r"(child_tid),
        "r"(tls), "r"(entry_register), "r"(argument_register), [exit] "i"(60 /* SYS_exit */)
      : "rcx", "r11", "memory");
  return result;
}

}  // namespace platform::raw
