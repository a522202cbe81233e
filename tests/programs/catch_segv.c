/* Usage: catch_segv [code]
 * Writes through a null pointer, catches its own SIGSEGV, recovers and exits
 * with <code> (0 when absent). */
#include <setjmp.h>
#include <signal.h>
#include <stdint.h>
#include <stdlib.h>

static sigjmp_buf recovery;

static void on_segv(int signal) {
  (void)signal;
  siglongjmp(recovery, 1);
}

int main(int argc, char** argv) {
  struct sigaction action = {0};
  action.sa_handler = on_segv;
  sigaction(SIGSEGV, &action, 0);
  if (sigsetjmp(recovery, 1) == 0) {
    volatile uintptr_t zero = 0;
    *(volatile int*)zero = 1;
    return 2;
  }
  return argc > 1 ? atoi(argv[1]) : 0;
}
