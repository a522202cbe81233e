/* Usage: read_to_end [code]
 * Reads its standard input until the end, then exits with <code> (0 when
 * absent): a jury or a user program that waits for its partner's end. */
#include <stdlib.h>
#include <unistd.h>

int main(int argc, char** argv) {
  char buffer[4096];
  while (read(0, buffer, sizeof buffer) > 0) {
  }
  return argc > 1 ? atoi(argv[1]) : 0;
}
