/* direct_one <program> [<argument>...]
 *
 * The baseline of the solo benchmarks: starts the program with posix_spawn,
 * with no supervision at all, and waits for it. Exits with its exit code, or
 * 127 when it cannot be started. Plain C, the least a launcher can cost, so
 * that the comparison charges solo with everything it adds. */
#include <spawn.h>
#include <sys/wait.h>

extern char** environ;

int main(int argc, char** argv) {
  if (argc < 2) return 127;
  pid_t pid = -1;
  if (posix_spawn(&pid, argv[1], NULL, NULL, argv + 1, environ) != 0) return 127;
  int status = 0;
  if (waitpid(pid, &status, 0) != pid) return 127;
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}
