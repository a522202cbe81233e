/* Usage: box_probe pid                 exit 2 when its own pid is 2 (the first program
 *                                      of a box), 1 otherwise (a pid outside a box is
 *                                      2 modulo 256 now and then)
 *        box_probe others              exit with the number of other processes it sees
 *                                      in /proc, but for pid 1 (at most 100)
 *        box_probe cmdline <word>      exit 1 when some other process's command line
 *                                      holds <word>, 0 otherwise
 *        box_probe connect <port>      connect to 127.0.0.1:<port>: exit 0 when connected,
 *                                      else 10 + errno (at most 250)
 *        box_probe mqueue <name>       make the POSIX message queue /<name> with a
 *                                      message in it; exit 0, or 1 when it cannot
 *        box_probe file <path> <bytes> write <bytes> bytes into <path> (not mapped), sleep
 *                                      300 ms, exit 0; 1 when it cannot
 *        box_probe abort               abort()
 *        box_probe raise <signal>      raise(<signal>), then exit 0
 *        box_probe mapped <path> <bytes>
 *                                      the same, then map the file shared and read every
 *                                      page of it (resident as shared memory), sleep
 *                                      300 ms, exit 0; 1 when it cannot
 *        box_probe unshare             unshare a user namespace: exit 0 when it can,
 *                                      else 10 + errno
 *        box_probe clone               fork into a new user namespace (clone with
 *                                      CLONE_NEWUSER): exit 0 when it can, else 10 + errno
 *        box_probe setns               join its own UTS namespace again (setns): exit 0
 *                                      when it can, else 10 + errno
 *        box_probe orphans <count>     make <count> orphans that end at once, then
 *                                      wait 200 ms and exit 0
 *        box_probe read <path>         open <path> for reading: exit 0, else 10 + errno
 *                                      (a <path> of read, write and remove may begin with
 *                                      '+', which is dropped: an absolute path that the
 *                                      command line does not show as one)
 *        box_probe write <path>        open <path> for writing, made if missing: the same
 *        box_probe remove <path>       unlink <path>: the same
 *        box_probe content <path>      read <path>: exit 1 when it holds anything, 0 when
 *                                      empty, 10 + errno when it cannot be read
 *        box_probe caps                exit 0 when its effective, permitted and bounding
 *                                      capability sets are empty, 2 when only the bounding
 *                                      one is not, 1 otherwise
 *        box_probe umount <path>       detach the mount at <path>: exit 0, else 10 + errno
 *        box_probe unix <path>         connect to the unix socket at <path>: the same
 *        box_probe hostname <name>     set the host name: the same */
#define _GNU_SOURCE
#include <arpa/inet.h>
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <mqueue.h>
#include <netinet/in.h>
#include <sched.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

static int code_of(int error) { return 10 + (error > 240 ? 240 : error); }

static void sleep_ms(long ms) {
  struct timespec pause_for = {ms / 1000, (ms % 1000) * 1000000L};
  while (nanosleep(&pause_for, &pause_for) != 0) {
  }
}

static int others(const char* word) {
  int seen = 0;
  DIR* proc = opendir("/proc");
  if (proc == NULL) return 0;
  const struct dirent* entry;
  while ((entry = readdir(proc)) != NULL) {
    const int pid = atoi(entry->d_name);
    if (pid <= 1 || pid == getpid()) continue;
    if (word == NULL) {
      ++seen;
      continue;
    }
    char path[64];
    snprintf(path, sizeof path, "/proc/%d/cmdline", pid);
    const int fd = open(path, O_RDONLY);
    if (fd < 0) continue;
    char text[4096];
    const ssize_t length = read(fd, text, sizeof text - 1);
    close(fd);
    for (ssize_t at = 0; length > 0 && at < length; at += (ssize_t)strlen(text + at) + 1) {
      text[length] = '\0';
      if (strcmp(text + at, word) == 0) seen = 1;
    }
  }
  closedir(proc);
  return seen > 100 ? 100 : seen;
}

static int capabilities(void) {
  FILE* status = fopen("/proc/self/status", "r");
  if (status == NULL) return 1;
  char line[256];
  int held = 0, bounding = 0;
  while (fgets(line, sizeof line, status) != NULL) {
    if (strncmp(line, "CapEff:", 7) == 0 || strncmp(line, "CapPrm:", 7) == 0) {
      held += strtoull(line + 7, NULL, 16) != 0;
    } else if (strncmp(line, "CapBnd:", 7) == 0) {
      bounding = strtoull(line + 7, NULL, 16) != 0;
    }
  }
  fclose(status);
  return held != 0 ? 1 : bounding ? 2 : 0;
}

static int result_of(int succeeded) { return succeeded ? 0 : code_of(errno); }

static const char* path_of(const char* argument) {
  return argument[0] == '+' ? argument + 1 : argument;
}

int main(int argc, char** argv) {
  const char* kind = argc > 1 ? argv[1] : "";
  if (strcmp(kind, "pid") == 0) return getpid() == 2 ? 2 : 1;
  if (strcmp(kind, "others") == 0) return others(NULL);
  if (strcmp(kind, "cmdline") == 0 && argc > 2) return others(argv[2]) != 0;
  if (strcmp(kind, "connect") == 0 && argc > 2) {
    const int sock = socket(AF_INET, SOCK_STREAM, 0);
    if (sock < 0) return code_of(errno);
    struct sockaddr_in address = {0};
    address.sin_family = AF_INET;
    address.sin_port = htons((unsigned short)atoi(argv[2]));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return connect(sock, (struct sockaddr*)&address, sizeof address) == 0 ? 0 : code_of(errno);
  }
  if (strcmp(kind, "mqueue") == 0 && argc > 2) {
    char name[256];
    snprintf(name, sizeof name, "/%s", argv[2]);
    const mqd_t queue = mq_open(name, O_CREAT | O_WRONLY, 0600, NULL);
    if (queue == (mqd_t)-1) return 1;
    return mq_send(queue, "message", 7, 0) == 0 ? 0 : 1;
  }
  if ((strcmp(kind, "file") == 0 || strcmp(kind, "mapped") == 0) && argc > 3) {
    const int fd = open(argv[2], O_RDWR | O_CREAT | O_TRUNC, 0600);
    if (fd < 0) return 1;
    static char block[1 << 16];
    memset(block, 'x', sizeof block);
    const long long size = atoll(argv[3]);
    for (long long left = size; left > 0; left -= (long long)sizeof block) {
      if (write(fd, block, left < (long long)sizeof block ? (size_t)left : sizeof block) < 0) {
        return 1;
      }
    }
    if (strcmp(kind, "mapped") == 0) {
      volatile const char* pages = mmap(NULL, (size_t)size, PROT_READ, MAP_SHARED, fd, 0);
      if (pages == MAP_FAILED) return 1;
      long sum = 0;
      for (long long at = 0; at < size; at += 4096) sum += pages[at];
      if (sum == 0) return 1;
    }
    close(fd);
    sleep_ms(300);
    return 0;
  }
  if (strcmp(kind, "abort") == 0) abort();
  if (strcmp(kind, "raise") == 0 && argc > 2) {
    raise(atoi(argv[2]));
    return 0;
  }
  if (strcmp(kind, "unshare") == 0) return unshare(CLONE_NEWUSER) == 0 ? 0 : code_of(errno);
  if (strcmp(kind, "clone") == 0) {
    /* As fork does, on the same stack: the child leaves at once. */
    const long child = syscall(SYS_clone, CLONE_NEWUSER | SIGCHLD, 0L, 0L, 0L, 0L);
    if (child == 0) _exit(0);
    if (child < 0) return code_of(errno);
    waitpid((pid_t)child, NULL, 0);
    return 0;
  }
  if (strcmp(kind, "setns") == 0) {
    const int own = open("/proc/self/ns/uts", O_RDONLY);
    if (own < 0) return 1;
    return setns(own, CLONE_NEWUTS) == 0 ? 0 : code_of(errno);
  }
  if (strcmp(kind, "orphans") == 0 && argc > 2) {
    for (int i = atoi(argv[2]); i > 0; --i) {
      const pid_t child = fork();
      if (child == 0) {
        if (fork() == 0) _exit(0);
        _exit(0);
      }
      if (child > 0) waitpid(child, NULL, 0);
    }
    sleep_ms(200);
    return 0;
  }
  if (strcmp(kind, "read") == 0 && argc > 2) {
    return result_of(open(path_of(argv[2]), O_RDONLY) >= 0);
  }
  if (strcmp(kind, "write") == 0 && argc > 2) {
    return result_of(open(path_of(argv[2]), O_WRONLY | O_CREAT, 0600) >= 0);
  }
  if (strcmp(kind, "remove") == 0 && argc > 2) return result_of(unlink(path_of(argv[2])) == 0);
  if (strcmp(kind, "content") == 0 && argc > 2) {
    const int fd = open(path_of(argv[2]), O_RDONLY);
    if (fd < 0) return code_of(errno);
    char byte;
    const ssize_t got = read(fd, &byte, 1);
    return got < 0 ? code_of(errno) : got > 0;
  }
  if (strcmp(kind, "caps") == 0) return capabilities();
  if (strcmp(kind, "umount") == 0 && argc > 2) return result_of(umount2(argv[2], MNT_DETACH) == 0);
  if (strcmp(kind, "unix") == 0 && argc > 2) {
    const int sock = socket(AF_UNIX, SOCK_STREAM, 0);
    if (sock < 0) return code_of(errno);
    struct sockaddr_un address = {0};
    address.sun_family = AF_UNIX;
    snprintf(address.sun_path, sizeof address.sun_path, "%s", argv[2]);
    return result_of(connect(sock, (struct sockaddr*)&address, sizeof address) == 0);
  }
  if (strcmp(kind, "hostname") == 0 && argc > 2) {
    return result_of(sethostname(argv[2], strlen(argv[2])) == 0);
  }
  return 99;
}
