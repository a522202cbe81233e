/* Usage: forker once [child_ms]   fork a child that sleeps <child_ms> ms and exits 0;
 *                                  wait for it, exit 0
 *        forker orphan <child_ms>  fork such a child and exit 0 at once, leaving it
 *        forker orphan_spin        fork a child that computes without end once this
 *                                  process has ended, and exit 0 at once
 *        forker after <ms>         sleep <ms> ms, then fork a child that exits at once;
 *                                  wait for it, exit 0
 *        forker loop               fork children that exit at once, without end
 *        forker busy_child <ms>    fork a child that computes <ms> ms of CPU time;
 *                                  wait for it, exit 0
 *        forker many <n> <ms>      fork <n> children at once that sleep <ms> ms; wait
 *                                  for them all, exit 0
 *        forker serial <n>         fork <n> children one after another, each waited
 *                                  for before the next; exit 0
 *        forker together <n>       fork <n> children that all wait until the last one
 *                                  is forked, so that n + 1 processes live at once;
 *                                  wait for them all, exit 0 (1: a fork failed) */
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

static void sleep_ms(long ms) {
  struct timespec pause_for = {ms / 1000, (ms % 1000) * 1000000L};
  while (nanosleep(&pause_for, &pause_for) != 0) {
  }
}

static long cpu_ms(void) {
  struct timespec used;
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &used);
  return used.tv_sec * 1000L + used.tv_nsec / 1000000L;
}

int main(int argc, char** argv) {
  const char* kind = argc > 1 ? argv[1] : "once";
  const long child_ms = argc > 2 ? atol(argv[2]) : 0;
  if (strcmp(kind, "many") == 0 || strcmp(kind, "serial") == 0) {
    const int serial = strcmp(kind, "serial") == 0;
    const long count = child_ms;
    const long sleep_for = argc > 3 ? atol(argv[3]) : 0;
    for (long i = 0; i < count; ++i) {
      const pid_t child = fork();
      if (child < 0) return 1;
      if (child == 0) {
        sleep_ms(sleep_for);
        _exit(0);
      }
      if (serial) waitpid(child, NULL, 0);
    }
    while (wait(NULL) > 0) {
    }
    return 0;
  }
  if (strcmp(kind, "together") == 0) {
    /* Each child waits for the end of the pipe, which comes once the parent
     * and every child have closed its writing end. */
    int gate[2];
    if (pipe(gate) != 0) return 1;
    int failed = 0;
    for (long i = 0; i < child_ms && !failed; ++i) {
      const pid_t child = fork();
      if (child < 0) failed = 1;
      if (child == 0) {
        char byte;
        close(gate[1]);
        while (read(gate[0], &byte, 1) > 0) {
        }
        _exit(0);
      }
    }
    close(gate[1]);
    while (wait(NULL) > 0) {
    }
    return failed;
  }
  if (strcmp(kind, "loop") == 0) {
    for (;;) {
      const pid_t child = fork();
      if (child == 0) _exit(0);
      if (child > 0) waitpid(child, NULL, 0);
    }
  }
  if (strcmp(kind, "after") == 0) sleep_ms(child_ms);
  const pid_t parent = getpid();
  const pid_t child = fork();
  if (child < 0) return 1;
  if (child == 0) {
    if (strcmp(kind, "after") == 0) _exit(0);
    if (strcmp(kind, "orphan_spin") == 0) {
      /* Only once orphaned: however late this process's own end comes on a
       * loaded machine, none of the child's computing comes before it. */
      while (getppid() == parent) sleep_ms(1);
      for (volatile unsigned long counter = 0;; ++counter) {
      }
    }
    if (strcmp(kind, "busy_child") == 0) {
      while (cpu_ms() < child_ms) {
      }
    } else {
      sleep_ms(child_ms);
    }
    _exit(0);
  }
  if (strcmp(kind, "orphan") == 0 || strcmp(kind, "orphan_spin") == 0) return 0;
  int status = 0;
  waitpid(child, &status, 0);
  return 0;
}
