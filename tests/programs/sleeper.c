/* Usage: sleeper [ms]
 * Sleeps without using the processor: forever, or for <ms> ms, then exits 0. */
#include <stdlib.h>
#include <time.h>
#include <unistd.h>

int main(int argc, char** argv) {
  if (argc < 2) {
    for (;;) pause();
  }
  const long ms = atol(argv[1]);
  struct timespec pause_for = {ms / 1000, (ms % 1000) * 1000000L};
  while (nanosleep(&pause_for, &pause_for) != 0) {
  }
  return 0;
}
