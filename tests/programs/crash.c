/* Usage: crash <kind>
 * Faults in the way <kind> names, then exits 3 should it survive:
 *   segv          write through a null pointer (SIGSEGV)
 *   div0          integer division by zero (SIGFPE, FPE_INTDIV)
 *   overflow      INT_MIN / -1 (SIGFPE, FPE_INTDIV on x86-64)
 *   float_div0    float division by zero with that exception unmasked (FPE_FLTDIV)
 *   stack         unbounded recursion on the main thread (SIGSEGV)
 *   thread_stack  unbounded recursion on a second thread (SIGSEGV)
 *   abort         abort() (SIGABRT)
 *   illegal       an undefined instruction (SIGILL)
 *   breakpoint    int3 (SIGTRAP); exits 0 when a debugger dismisses it
 *   misaligned    a misaligned load with alignment checking on (SIGBUS, BUS_ADRALN)
 *   bus           a load past the end of a mapped empty file (SIGBUS, BUS_ADRERR)
 *   signal <n>    raise signal <n> */
#define _GNU_SOURCE
#include <limits.h>
#include <pthread.h>
#include <signal.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <unistd.h>

/* The depth check never ends the recursion; it keeps the compiler from seeing
 * that nothing does. */
static volatile int bottomless = 1;

static int recurse(int depth) {
  volatile char frame[256];
  frame[0] = (char)depth;
  if (!bottomless) return frame[0];
  return recurse(depth + 1) + frame[0];
}

static void* recurse_on_thread(void* unused) {
  (void)unused;
  recurse(0);
  return NULL;
}

int main(int argc, char** argv) {
  const char* kind = argc > 1 ? argv[1] : "";
  volatile int zero = 0, minus_one = -1, int_min = INT_MIN;
  if (strcmp(kind, "segv") == 0) {
    *(volatile int*)(uintptr_t)zero = 1;
  } else if (strcmp(kind, "div0") == 0) {
    zero = minus_one / zero;
  } else if (strcmp(kind, "overflow") == 0) {
    zero = int_min / minus_one;
  } else if (strcmp(kind, "float_div0") == 0) {
    unsigned csr;
    __asm__ volatile("stmxcsr %0" : "=m"(csr));
    csr &= ~(1u << 9); /* unmask divide-by-zero */
    __asm__ volatile("ldmxcsr %0" : : "m"(csr));
    volatile double one = 1.0, nothing = 0.0;
    one = one / nothing;
  } else if (strcmp(kind, "stack") == 0) {
    recurse(0);
  } else if (strcmp(kind, "thread_stack") == 0) {
    pthread_t thread;
    pthread_create(&thread, NULL, recurse_on_thread, NULL);
    pthread_join(thread, NULL);
  } else if (strcmp(kind, "abort") == 0) {
    abort();
  } else if (strcmp(kind, "illegal") == 0) {
    __asm__ volatile("ud2");
  } else if (strcmp(kind, "breakpoint") == 0) {
    __asm__ volatile("int3");
    return 0;
  } else if (strcmp(kind, "misaligned") == 0) {
    static char bytes[16];
    __asm__ volatile("pushf; orl $0x40000, (%rsp); popf"); /* EFLAGS.AC */
    volatile int* odd = (volatile int*)(bytes + 1);
    zero = *odd;
  } else if (strcmp(kind, "bus") == 0) {
    const int fd = memfd_create("empty", 0);
    volatile char* page = mmap(NULL, 4096, PROT_READ, MAP_SHARED, fd, 0);
    zero = page[0];
  } else if (strcmp(kind, "signal") == 0 && argc > 2) {
    raise(atoi(argv[2]));
  }
  return 3;
}
