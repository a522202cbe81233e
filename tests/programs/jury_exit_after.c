/* Usage: jury_exit_after <ms> <code>
 * Sleeps <ms> ms without reading its input, then exits with <code>. */
#include <stdlib.h>
#include <time.h>

int main(int argc, char** argv) {
  const long ms = argc > 1 ? atol(argv[1]) : 0;
  const int code = argc > 2 ? atoi(argv[2]) : 0;
  struct timespec pause = {ms / 1000, (ms % 1000) * 1000000L};
  while (nanosleep(&pause, &pause) != 0) {
  }
  return code;
}
