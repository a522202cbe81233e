/* Usage: talk_pong
 * The user side of a ping-pong (see talk_ping): echoes each number it reads,
 * one line each, until it reads 0; then exits 0. Exits 1 at the end of input. */
#include <stdio.h>

int main(void) {
  long number = 0;
  while (scanf("%ld", &number) == 1) {
    if (number == 0) return 0;
    printf("%ld\n", number);
    fflush(stdout);
  }
  return 1;
}
