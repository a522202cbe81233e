/* direct_pair <jury command> <user command>
 *
 * The baseline of the tandem benchmarks: starts the two programs wired by two
 * pipes exactly as tandem wires them (each one's output is the other's input,
 * standard error goes to /dev/null), with no supervision at all, and waits for
 * both. Each command is split into words at spaces. Exits with the user
 * program's exit code, or 127 when a program cannot be started.
 *
 * Plain C and posix_spawn, the least a launcher can cost, so that the
 * start-up comparison charges tandem with everything it adds. */
#define _GNU_SOURCE
#include <fcntl.h>
#include <spawn.h>
#include <string.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

enum { max_words = 64, max_command = 4096 };

static pid_t start(const char* command, int input, int output, int error) {
  char copy[max_command];
  if (strlen(command) >= sizeof copy) return -1;
  strcpy(copy, command);
  char* argv[max_words + 1];
  int count = 0;
  for (char* word = strtok(copy, " "); word != NULL && count < max_words;
       word = strtok(NULL, " ")) {
    argv[count++] = word;
  }
  if (count == 0) return -1;
  argv[count] = NULL;

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, input, STDIN_FILENO);
  posix_spawn_file_actions_adddup2(&actions, output, STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&actions, error, STDERR_FILENO);
  pid_t pid = -1;
  const int failed = posix_spawnp(&pid, argv[0], &actions, NULL, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  return failed == 0 ? pid : -1;
}

static int wait_for(pid_t pid) {
  int status = 0;
  if (pid <= 0 || waitpid(pid, &status, 0) != pid) return 127;
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

int main(int argc, char** argv) {
  if (argc != 3) return 2;
  int jury_to_user[2];
  int user_to_jury[2];
  const int null_device = open("/dev/null", O_RDWR | O_CLOEXEC);
  if (null_device < 0 || pipe2(jury_to_user, O_CLOEXEC) != 0 ||
      pipe2(user_to_jury, O_CLOEXEC) != 0) {
    return 127;
  }
  const pid_t jury = start(argv[1], user_to_jury[0], jury_to_user[1], null_device);
  const pid_t user = start(argv[2], jury_to_user[0], user_to_jury[1], null_device);
  const int user_code = wait_for(user);
  wait_for(jury);
  return user_code;
}
