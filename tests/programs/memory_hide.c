/* Ways to hold memory that a resident-set sample misses or outruns.
 * Usage:
 *   memory_hide outrun             touch fresh memory as fast as one thread
 *                                  can, without end
 *   memory_hide memfd <mib>        write <mib> MiB to a memory file, never
 *                                  mapped; exit 0
 *   memory_hide shm <path> <mib>   write <mib> MiB to a /dev/shm file <path>
 *                                  (left there); exit 0
 *   memory_hide pagetables <mib>   make <mib> MiB of page tables: one touched
 *                                  page per 2 MiB, each given back at once;
 *                                  exit 0
 *   memory_hide read <path>        read the file <path> to its end, keeping
 *                                  none; exit 0
 *   memory_hide sockets unix|tcp <mib>
 *                                  fill the buffers of socket pairs (unix)
 *                                  or loopback connections (tcp) that nobody
 *                                  reads, new ones until <mib> MiB are in
 *                                  them or one takes nothing more, then wait
 *                                  keeping them
 *   memory_hide drained <mib> <then_mib>
 *                                  queue <mib> MiB in loopback connections
 *                                  (tcp, as above), read all of it back,
 *                                  then touch <then_mib> MiB of fresh memory;
 *                                  exit 0 (5 when a connection fails)
 *   memory_hide leave <group>      move itself into the cgroup directory
 *                                  <group> (out of its own memory group):
 *                                  exit 0 when it could, 4 when the open was
 *                                  refused with EACCES, 5 on another failure
 *   memory_hide group_dir <site> <name>
 *                                  make the group <name> beside its own in
 *                                  the place of groups <site>, and leave it
 *   memory_hide squat <site> <count>
 *                                  make <count> groups named as its own with
 *                                  the serials that follow (its caller's
 *                                  next groups, when names are predictable)
 *   memory_hide deep <site> <count>
 *                                  make <count> groups nested in its own,
 *                                  200 characters a name: deeper than PATH_MAX
 *   (these three: exit 0 when every group was made, 4 when the first was
 *   refused with EACCES, 5 on another failure)
 * A write or a mapping that fails exits with 3: the memory was refused.
 */
#define _GNU_SOURCE
#include <arpa/inet.h>
#include <errno.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

enum { mib = 1024 * 1024, page = 4096 };

static char chunk[mib];

static int write_mib(int fd, long count) {
  memset(chunk, 1, sizeof chunk);
  for (long i = 0; i < count; ++i) {
    if (write(fd, chunk, sizeof chunk) != (ssize_t)sizeof chunk) return 3;
  }
  return 0;
}

static void outrun(void) {
  /* Large mappings, touched page by page: no allocator in between. */
  for (;;) {
    const size_t size = (size_t)1024 * mib;
    char* block = mmap(NULL, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (block == MAP_FAILED) exit(3);
    for (size_t at = 0; at < size; at += page) block[at] = 1;
  }
}

/* One page table (4 KiB) maps 2 MiB: a page touched in each 2 MiB and given
 * back leaves the table behind with nothing resident. */
static int page_tables(long table_mib) {
  const size_t span = (size_t)2 * mib;
  const size_t tables = (size_t)table_mib * mib / page;
  const size_t size = tables * span;
  char* area =
      mmap(NULL, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  if (area == MAP_FAILED) return 3;
  for (size_t at = 0; at < size; at += span) {
    area[at] = 1;
    madvise(area + at, page, MADV_DONTNEED);
  }
  return 0;
}

static int leave_for(const char* group) {
  char path[4096];
  snprintf(path, sizeof path, "%s/cgroup.procs", group);
  const int fd = open(path, O_WRONLY);
  if (fd < 0) return errno == EACCES ? 4 : 5;
  return write(fd, "0\n", 2) == 2 ? 0 : 5;
}

/* A connected pair of sockets of the kind, the writing end non-blocking;
 * -1 when one cannot be made. */
static int socket_pair(const char* kind, int ends[2]) {
  if (strcmp(kind, "unix") == 0) {
    if (socketpair(AF_UNIX, SOCK_STREAM, 0, ends) != 0) return -1;
  } else {
    struct sockaddr_in address;
    memset(&address, 0, sizeof address);
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    const int listener = socket(AF_INET, SOCK_STREAM, 0);
    if (listener < 0) return -1;
    if (bind(listener, (struct sockaddr*)&address, length) != 0 || listen(listener, 1) != 0 ||
        getsockname(listener, (struct sockaddr*)&address, &length) != 0) {
      return -1;
    }
    ends[0] = socket(AF_INET, SOCK_STREAM, 0);
    if (ends[0] < 0 || connect(ends[0], (struct sockaddr*)&address, length) != 0) return -1;
    ends[1] = accept(listener, NULL, NULL);
    close(listener);
    if (ends[1] < 0) return -1;
  }
  return fcntl(ends[0], F_SETFL, O_NONBLOCK);
}

static void fill_sockets(const char* kind, long target_mib) {
  const long long target = (long long)target_mib * mib;
  long long total = 0;
  while (total < target) {
    int ends[2];
    if (socket_pair(kind, ends) != 0) break;
    long long taken = 0;
    for (ssize_t written; (written = write(ends[0], chunk, sizeof chunk)) > 0;) taken += written;
    if (taken == 0) break; /* refused: nothing more goes in */
    total += taken;
  }
  for (;;) pause();
}

static int drain_then_take(long queued_mib, long then_mib) {
  enum { most = 512 };
  static int writers[most], readers[most];
  static long long queued[most];
  const long long target = (long long)queued_mib * mib;
  long long total = 0;
  int count = 0;
  while (total < target && count < most) {
    int ends[2];
    if (socket_pair("tcp", ends) != 0) return 5;
    long long taken = 0;
    for (ssize_t written; (written = write(ends[0], chunk, sizeof chunk)) > 0;) taken += written;
    writers[count] = ends[0];
    readers[count] = ends[1];
    queued[count++] = taken;
    total += taken;
    if (taken == 0) break;
  }
  for (int i = 0; i < count; ++i) {
    for (long long left = queued[i]; left > 0;) {
      const ssize_t got = read(readers[i], chunk, sizeof chunk);
      if (got <= 0) return 5;
      left -= got;
    }
    close(readers[i]);
    close(writers[i]);
  }
  const size_t size = (size_t)then_mib * mib;
  char* block = mmap(NULL, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (block == MAP_FAILED) return 3;
  for (size_t at = 0; at < size; at += page) block[at] = 1;
  return 0;
}

static int made(int result) {
  if (result == 0) return 0;
  return errno == EACCES ? 4 : 5;
}

/* The name of its own memory group (the last part of its path in
 * /proc/self/cgroup: v1's memory line, else v2's), or 0 when none. */
static int own_group(char* name, size_t size) {
  FILE* groups = fopen("/proc/self/cgroup", "re");
  if (groups == NULL) return 0;
  char line[4096];
  int found = 0;
  while (fgets(line, sizeof line, groups) != NULL) {
    const int v1 = strstr(line, ":memory:") != NULL;
    if (!v1 && (found || strncmp(line, "0::", 3) != 0)) continue;
    line[strcspn(line, "\n")] = '\0';
    const char* last = strrchr(line, '/');
    if (last == NULL) continue;
    snprintf(name, size, "%s", last + 1);
    found = 1;
    if (v1) break;
  }
  fclose(groups);
  return found;
}

static int group_dir(const char* site, const char* name) {
  char path[4096];
  snprintf(path, sizeof path, "%s/%s", site, name);
  return made(mkdir(path, 0755));
}

/* invoke-<pid>-<start>-<serial>[-<rest>]: the same with the next serials. */
static int squat(const char* site, int count) {
  char own[512];
  if (!own_group(own, sizeof own)) return 5;
  char* serial = own;
  for (int dashes = 0; dashes < 3 && serial != NULL; ++dashes) {
    serial = strchr(serial, '-');
    if (serial != NULL) ++serial;
  }
  if (serial == NULL) return 5;
  char* rest = strchr(serial, '-');
  const long first = atol(serial);
  *serial = '\0';
  for (int i = 1; i <= count; ++i) {
    char name[600];
    snprintf(name, sizeof name, "%s%ld%s", own, first + i, rest != NULL ? rest : "");
    const int result = group_dir(site, name);
    if (result != 0) return result;
  }
  return 0;
}

static int deep(const char* site, int count) {
  char own[512], path[4096];
  if (!own_group(own, sizeof own)) return 5;
  snprintf(path, sizeof path, "%s/%s", site, own);
  if (chdir(path) != 0) return 5;
  char name[201];
  memset(name, 'd', 200);
  name[200] = '\0';
  for (int i = 0; i < count; ++i) {
    const int result = made(mkdir(name, 0755));
    if (result != 0) return result;
    if (chdir(name) != 0) return 5;
  }
  return 0;
}

static int read_all(const char* path) {
  const int fd = open(path, O_RDONLY);
  if (fd < 0) return 2;
  while (read(fd, chunk, sizeof chunk) > 0) {
  }
  return 0;
}

int main(int argc, char** argv) {
  const char* mode = argc > 1 ? argv[1] : "";
  if (strcmp(mode, "outrun") == 0) outrun();
  if (strcmp(mode, "memfd") == 0 && argc > 2) {
    const int fd = memfd_create("hidden", 0);
    return fd < 0 ? 2 : write_mib(fd, atol(argv[2]));
  }
  if (strcmp(mode, "shm") == 0 && argc > 3) {
    const int fd = open(argv[2], O_WRONLY | O_CREAT | O_TRUNC, 0600);
    return fd < 0 ? 2 : write_mib(fd, atol(argv[3]));
  }
  if (strcmp(mode, "pagetables") == 0 && argc > 2) return page_tables(atol(argv[2]));
  if (strcmp(mode, "read") == 0 && argc > 2) return read_all(argv[2]);
  if (strcmp(mode, "drained") == 0 && argc > 3)
    return drain_then_take(atol(argv[2]), atol(argv[3]));
  if (strcmp(mode, "leave") == 0 && argc > 2) return leave_for(argv[2]);
  if (strcmp(mode, "sockets") == 0 && argc > 3) fill_sockets(argv[2], atol(argv[3]));
  if (strcmp(mode, "group_dir") == 0 && argc > 3) return group_dir(argv[2], argv[3]);
  if (strcmp(mode, "squat") == 0 && argc > 3) return squat(argv[2], atoi(argv[3]));
  if (strcmp(mode, "deep") == 0 && argc > 3) return deep(argv[2], atoi(argv[3]));
  return 1;
}
