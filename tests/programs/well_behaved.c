/* Usage: well_behaved signals        signal itself every usual way and read
 *                                    and set its own limits
 *        well_behaved spawn <path>   run <path> (a program that exits 0)
 *                                    through fork, vfork and posix_spawn
 * What a contained program must still be able to do. Exits 0 when every step
 * worked, otherwise with the line number of the step that failed. */
#define _GNU_SOURCE
#include <pthread.h>
#include <signal.h>
#include <spawn.h>
#include <stdatomic.h>
#include <string.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

#define REQUIRE(condition)             \
  do {                                 \
    if (!(condition)) return __LINE__; \
  } while (0)

static atomic_int received;
static void count(int signal) {
  (void)signal;
  ++received;
}

/* Process-directed signals to itself arrive before the call returns: six
 * before this thread starts, the seventh is its own. */
static void* wait_for_signal(void* unused) {
  while (received < 7) usleep(1000);
  return unused;
}

static int signals(void) {
  struct sigaction action;
  memset(&action, 0, sizeof action);
  action.sa_handler = count;
  REQUIRE(sigaction(SIGUSR1, &action, NULL) == 0);
  REQUIRE(raise(SIGUSR1) == 0);
  REQUIRE(kill(getpid(), SIGUSR1) == 0);
  REQUIRE(kill(0, SIGUSR1) == 0);
  REQUIRE(kill(-getpgrp(), SIGUSR1) == 0);
  REQUIRE(sigqueue(getpid(), SIGUSR1, (union sigval){0}) == 0);
  REQUIRE(syscall(SYS_tgkill, getpid(), gettid(), SIGUSR1) == 0);
  pthread_t thread;
  REQUIRE(pthread_create(&thread, NULL, wait_for_signal, NULL) == 0);
  REQUIRE(pthread_kill(thread, SIGUSR1) == 0);
  REQUIRE(pthread_join(thread, NULL) == 0);
  REQUIRE(received == 7);

  struct rlimit limit;
  REQUIRE(getrlimit(RLIMIT_NOFILE, &limit) == 0);
  REQUIRE(setrlimit(RLIMIT_NOFILE, &limit) == 0);
  REQUIRE(prlimit(0, RLIMIT_NOFILE, NULL, &limit) == 0);
  REQUIRE(prlimit(getpid(), RLIMIT_NOFILE, &limit, NULL) == 0);
  return 0;
}

static int exit_code(pid_t child) {
  int status = 0;
  if (child <= 0 || waitpid(child, &status, 0) != child || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

static int spawn(const char* path) {
  char* arguments[] = {(char*)path, NULL};
  pid_t child = fork();
  if (child == 0) _exit(0);
  REQUIRE(exit_code(child) == 0);
  child = vfork();
  if (child == 0) {
    execve(path, arguments, environ);
    _exit(127);
  }
  REQUIRE(exit_code(child) == 0);
  REQUIRE(posix_spawn(&child, path, NULL, NULL, arguments, environ) == 0);
  REQUIRE(exit_code(child) == 0);
  return 0;
}

int main(int argc, char** argv) {
  if (argc > 1 && strcmp(argv[1], "signals") == 0) return signals();
  if (argc > 2 && strcmp(argv[1], "spawn") == 0) return spawn(argv[2]);
  return 255;
}
