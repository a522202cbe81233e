/* Usage: talk_ping <count>
 * The jury side of a ping-pong: writes the numbers 1..<count>, one line each,
 * and reads each one back before the next; then writes 0 and exits 0.
 * Exits 1 when an answer is missing or differs. */
#include <stdio.h>
#include <stdlib.h>

int main(int argc, char** argv) {
  const long count = argc > 1 ? atol(argv[1]) : 1;
  for (long number = 1; number <= count; ++number) {
    long answer = 0;
    printf("%ld\n", number);
    fflush(stdout);
    if (scanf("%ld", &answer) != 1 || answer != number) return 1;
  }
  printf("0\n");
  fflush(stdout);
  return 0;
}
