/* Usage: catch_segv
 * Writes through a null pointer, catches its own SIGSEGV, recovers and exits 0. */
#include <setjmp.h>
#include <signal.h>
#include <stdint.h>

static sigjmp_buf recovery;

static void on_segv(int signal) {
  (void)signal;
  siglongjmp(recovery, 1);
}

int main(void) {
  struct sigaction action = {0};
  action.sa_handler = on_segv;
  sigaction(SIGSEGV, &action, 0);
  if (sigsetjmp(recovery, 1) == 0) {
    volatile uintptr_t zero = 0;
    *(volatile int*)zero = 1;
    return 2;
  }
  return 0;
}
