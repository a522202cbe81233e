/* Usage: print_args [<argument>...]
 * Writes each argument followed by a NUL byte to standard output, so that
 * every byte of every argument, new lines included, can be compared. */
#include <stdio.h>
#include <string.h>

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) fwrite(argv[i], 1, strlen(argv[i]) + 1, stdout);
  return 0;
}
