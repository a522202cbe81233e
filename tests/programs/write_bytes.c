/* Usage: write_bytes <count> [ignore]
 * Writes <count> bytes of 'x' to standard output, 4096 at a time, then exits
 * 0. With "ignore" it ignores SIGXFSZ first, so that a write past the file
 * size limit fails with EFBIG instead of ending it, and it goes on to exit 0;
 * without, such a write ends it by SIGXFSZ. */
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

int main(int argc, char** argv) {
  long long left = argc > 1 ? atoll(argv[1]) : 0;
  if (argc > 2 && strcmp(argv[2], "ignore") == 0) signal(SIGXFSZ, SIG_IGN);
  char block[4096];
  memset(block, 'x', sizeof block);
  while (left > 0) {
    const size_t size = left < (long long)sizeof block ? (size_t)left : sizeof block;
    const ssize_t written = write(STDOUT_FILENO, block, size);
    if (written <= 0) break;
    left -= written;
  }
  return 0;
}
