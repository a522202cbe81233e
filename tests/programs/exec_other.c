/* Usage: exec_other <program> [arguments...]
 * Replaces itself with <program> (a path) and its arguments; exits 127 if that fails. */
#include <unistd.h>

int main(int argc, char** argv) {
  if (argc > 1) execv(argv[1], argv + 1);
  return 127;
}
