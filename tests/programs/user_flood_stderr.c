/* Usage: user_flood_stderr <mib>
 * Writes <mib> MiB of "noise" lines to standard error, then "done" to standard
 * output, then exits 0. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

int main(int argc, char** argv) {
  const long mib = argc > 1 ? atol(argv[1]) : 1;
  static char block[1 << 20];
  memset(block, 'n', sizeof block);
  for (size_t at = 63; at < sizeof block; at += 64) block[at] = '\n';
  for (long written = 0; written < mib; ++written) fwrite(block, 1, sizeof block, stderr);
  puts("done");
  return 0;
}
