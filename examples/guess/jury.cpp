// The jury of the guessing game.
//
//   guess-jury <secret> [<n>]      1 <= secret <= n <= 1000000000, n 1000000 by default
//
// Protocol, one line per message:
//   jury -> solution  n                     the secret lies in 1..n
//   solution -> jury  a guess g (1..n)
//   jury -> solution  "<" secret < g, ">" secret > g, "=" found: the game ends
// At most as many guesses as n has binary digits, which is what binary search needs.
//
// Exit code: 0 the secret was found, 1 too many guesses, 2 a message that is
// not a guess in 1..n (or the end of input), 3 bad arguments. Notes go to
// standard error, which tandem discards.
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

constexpr long largest_n = 1000000000;

enum exit_code { found = 0, too_many_guesses = 1, protocol_violation = 2, bad_arguments = 3 };

bool read_number(const char* text, long& value) {
  char* end = nullptr;
  value = std::strtol(text, &end, 10);
  return end != text && *end == '\0';
}

int binary_digits(long n) {
  int digits = 0;
  for (; n > 0; n /= 2) ++digits;
  return digits;
}

}  // namespace

int main(int argc, char** argv) {
  long secret = 0;
  long n = 1000000;
  if (argc < 2 || argc > 3 || !read_number(argv[1], secret) ||
      (argc == 3 && !read_number(argv[2], n)) || n < 1 || n > largest_n || secret < 1 ||
      secret > n) {
    std::fprintf(stderr, "usage: guess-jury <secret> [<n>], 1 <= secret <= n <= %ld\n", largest_n);
    return bad_arguments;
  }

  std::printf("%ld\n", n);
  std::fflush(stdout);
  const int allowed = binary_digits(n);
  for (int guesses = 1;; ++guesses) {
    long guess = 0;
    if (std::scanf("%ld", &guess) != 1 || guess < 1 || guess > n) {
      std::fprintf(stderr, "guess %d is not a number in 1..%ld\n", guesses, n);
      return protocol_violation;
    }
    if (guesses > allowed) {
      std::fprintf(stderr, "more than %d guesses\n", allowed);
      return too_many_guesses;
    }
    const char* answer = secret < guess ? "<" : secret > guess ? ">" : "=";
    std::printf("%s\n", answer);
    std::fflush(stdout);
    if (std::strcmp(answer, "=") == 0) {
      std::fprintf(stderr, "found %ld in %d guesses\n", secret, guesses);
      return found;
    }
  }
}
