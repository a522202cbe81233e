/* Usage: well_behaved signals        signal itself every usual way and read
 *                                    and set its own limits
 *        well_behaved spawn <path>   run <path> (a program that exits 0)
 *                                    through fork, vfork and posix_spawn
 *        well_behaved child_signals  signal itself as signals does, in a forked
 *                                    child (which names itself by pid 0 only
 *                                    for its limits: not tried)
 *        well_behaved owner          own its descriptors: be signalled by a
 *                                    pipe and a socket it owns (F_SETOWN with
 *                                    its pid, its group and 0, F_SETSIG, O_ASYNC)
 * What a contained program must still be able to do. Exits 0 when every step
 * worked, otherwise with the line number of the step that failed. */
#define _GNU_SOURCE
#include <errno.h>
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <spawn.h>
#include <stdatomic.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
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

static int signal_itself(void) {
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
  return 0;
}

static int signals(void) {
  const int failed = signal_itself();
  if (failed != 0) return failed;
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

/* The child signals its group too: the parent counts those and goes on. */
static int child_signals(void) {
  struct sigaction action;
  memset(&action, 0, sizeof action);
  action.sa_handler = count;
  action.sa_flags = SA_RESTART;
  REQUIRE(sigaction(SIGUSR1, &action, NULL) == 0);
  const pid_t child = fork();
  if (child == 0) _exit(signal_itself());
  int status = 0;
  pid_t waited;
  while ((waited = waitpid(child, &status, 0)) < 0 && errno == EINTR) {
  }
  REQUIRE(waited == child && WIFEXITED(status));
  return WEXITSTATUS(status);
}

/* Data through `other` signals this process with SIGUSR1 by `fd`, whose
 * owner it is; then no owner, and nothing comes. */
static int signalled_by(int fd, int other, int owner) {
  const int before = received;
  REQUIRE(fcntl(fd, F_SETOWN, owner) == 0);
  REQUIRE(fcntl(fd, F_SETSIG, SIGUSR1) == 0);
  REQUIRE(fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_ASYNC) == 0);
  REQUIRE(write(other, "x", 1) == 1);
  REQUIRE(received == before + 1);
  char byte;
  REQUIRE(read(fd, &byte, 1) == 1);
  REQUIRE(fcntl(fd, F_SETOWN, 0) == 0);
  REQUIRE(write(other, "x", 1) == 1);
  REQUIRE(read(fd, &byte, 1) == 1);
  REQUIRE(received == before + 1);
  return 0;
}

static int owner(void) {
  struct sigaction action;
  memset(&action, 0, sizeof action);
  action.sa_handler = count;
  REQUIRE(sigaction(SIGUSR1, &action, NULL) == 0);
  int ends[2];
  REQUIRE(pipe(ends) == 0);
  int failed = signalled_by(ends[0], ends[1], getpid());
  if (failed == 0) failed = signalled_by(ends[0], ends[1], -getpgrp());
  if (failed != 0) return failed;
  REQUIRE(fcntl(ends[0], F_GETOWN) == 0);
  struct f_owner_ex owner;
  REQUIRE(fcntl(ends[0], F_GETOWN_EX, &owner) == 0);
  int pending = -1;
  REQUIRE(ioctl(ends[0], FIONREAD, &pending) == 0 && pending == 0);
  int pair[2];
  REQUIRE(socketpair(AF_UNIX, SOCK_STREAM, 0, pair) == 0);
  return signalled_by(pair[0], pair[1], getpid());
}

int main(int argc, char** argv) {
  if (argc > 1 && strcmp(argv[1], "signals") == 0) return signals();
  if (argc > 1 && strcmp(argv[1], "child_signals") == 0) return child_signals();
  if (argc > 1 && strcmp(argv[1], "owner") == 0) return owner();
  if (argc > 2 && strcmp(argv[1], "spawn") == 0) return spawn(argv[2]);
  return 255;
}
