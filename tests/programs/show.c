/* Usage: show <what>
 * Prints one line per item on standard output, then exits 0:
 *   args   its arguments after <what>
 *   cwd    its working directory
 *   fds    its open descriptors (numbers)
 *   ids    real and effective uid and gid, then its supplementary groups
 *   echo   copies standard input to standard output and writes "error" to
 *          standard error (not one line per item)
 *   signals "ignored N" for each signal N that it ignores, "blocked N" for
 *          each that it blocks */
#define _GNU_SOURCE
#include <dirent.h>
#include <grp.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

int main(int argc, char** argv) {
  const char* what = argc > 1 ? argv[1] : "";
  if (strcmp(what, "args") == 0) {
    for (int i = 2; i < argc; ++i) printf("%s\n", argv[i]);
  } else if (strcmp(what, "cwd") == 0) {
    char path[4096];
    if (getcwd(path, sizeof path) != NULL) printf("%s\n", path);
  } else if (strcmp(what, "fds") == 0) {
    DIR* dir = opendir("/proc/self/fd");
    const int own = dirfd(dir);
    for (struct dirent* entry; (entry = readdir(dir)) != NULL;) {
      if (entry->d_name[0] != '.' && atoi(entry->d_name) != own) printf("%s\n", entry->d_name);
    }
    closedir(dir);
  } else if (strcmp(what, "ids") == 0) {
    gid_t groups[256];
    const int count = getgroups(256, groups);
    printf("%u %u %u %u\n", getuid(), geteuid(), getgid(), getegid());
    for (int i = 0; i < count; ++i) printf("%u\n", groups[i]);
  } else if (strcmp(what, "echo") == 0) {
    char buffer[4096];
    size_t length;
    while ((length = fread(buffer, 1, sizeof buffer, stdin)) > 0) fwrite(buffer, 1, length, stdout);
    fputs("error", stderr);
  } else if (strcmp(what, "signals") == 0) {
    sigset_t blocked;
    sigprocmask(SIG_BLOCK, NULL, &blocked);
    for (int signal = 1; signal <= SIGRTMAX; ++signal) {
      struct sigaction action;
      if (sigaction(signal, NULL, &action) == 0 && action.sa_handler == SIG_IGN) {
        printf("ignored %d\n", signal);
      }
      if (sigismember(&blocked, signal) == 1) printf("blocked %d\n", signal);
    }
  }
  return 0;
}
