/* Usage: exit_with <code>        ends at once with exit code <code> (0 when absent)
 *        exit_with death_signal  ends at once with its death signal
 *                                (PR_GET_PDEATHSIG) as its exit code */
#include <stdlib.h>
#include <string.h>
#include <sys/prctl.h>

int main(int argc, char** argv) {
  if (argc > 1 && strcmp(argv[1], "death_signal") == 0) {
    int signal = 0;
    return prctl(PR_GET_PDEATHSIG, &signal) == 0 ? signal : 255;
  }
  return argc > 1 ? atoi(argv[1]) : 0;
}
