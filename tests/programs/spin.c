/* Usage: spin [cpu_ms]
 * Spins on the processor: forever, or until it has used <cpu_ms> ms of its
 * own CPU time, then exits 0. */
#include <stdlib.h>
#include <time.h>

static long long cpu_ms(void) {
  struct timespec now;
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
  return now.tv_sec * 1000LL + now.tv_nsec / 1000000;
}

int main(int argc, char** argv) {
  const long long limit = argc > 1 ? atoll(argv[1]) : -1;
  volatile unsigned long counter = 0;
  for (;;) {
    for (int i = 0; i < 100000; ++i) ++counter;
    if (limit >= 0 && cpu_ms() >= limit) return 0;
  }
}
