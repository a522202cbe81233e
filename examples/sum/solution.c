/* The bundled batch problem: the first number of the input is a count n, then
 * come n integers (each of absolute value at most 10^9, n at most 10^6); the
 * answer is their sum on one line. Reads standard input, writes standard
 * output. */
#include <stdio.h>

int main(void) {
  long long count = 0;
  long long sum = 0;
  if (scanf("%lld", &count) != 1) return 1;
  for (long long i = 0; i < count; ++i) {
    long long value = 0;
    if (scanf("%lld", &value) != 1) return 1;
    sum += value;
  }
  printf("%lld\n", sum);
  return 0;
}
