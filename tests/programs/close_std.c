/* Usage: close_std
 * Closes its standard input, output and error, then exits 0. */
#include <unistd.h>

int main(void) {
  close(0);
  close(1);
  close(2);
  return 0;
}
