/* Usage: stamp_and_crash <file>
 * Writes the CLOCK_MONOTONIC time in nanoseconds to <file>, then writes
 * through a null pointer (SIGSEGV): the moment of a crash, for measuring how
 * soon after it a supervisor reports it. */
#include <stdint.h>
#include <stdio.h>
#include <time.h>

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  FILE* file = fopen(argv[1], "w");
  if (file == NULL) return 1;
  struct timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  fprintf(file, "%lld\n", (long long)now.tv_sec * 1000000000LL + now.tv_nsec);
  fclose(file);
  volatile uintptr_t zero = 0;
  *(volatile int*)zero = 1;
  return 3;
}
