/* Usage: allocate <mib> [hold]   touch <mib> MiB, then exit 0 (or with "hold",
 *                                 sleep forever keeping it)
 *        allocate grow           touch one more MiB after another without end */
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

enum { mib = 1024 * 1024 };

/* Writes every page through a volatile pointer, which the compiler cannot drop. */
static void touch(size_t size) {
  volatile char* block = malloc(size);
  if (block == NULL) abort();
  for (size_t at = 0; at < size; at += 4096) block[at] = 1;
}

int main(int argc, char** argv) {
  if (argc > 1 && strcmp(argv[1], "grow") == 0) {
    for (;;) touch(mib);
  }
  touch((size_t)(argc > 1 ? atol(argv[1]) : 0) * mib);
  if (argc > 2 && strcmp(argv[2], "hold") == 0) {
    for (;;) pause();
  }
  return 0;
}
