/* Usage: allocate <mib>              touch <mib> MiB, then exit 0
 *        allocate <mib> hold         touch <mib> MiB and sleep forever keeping it
 *        allocate <mib> free         touch <mib> MiB, give it back, sleep forever
 *        allocate <mib> exit <code>  touch <mib> MiB, then exit with <code>
 *        allocate grow               touch one more MiB after another without end */
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <unistd.h>

enum { mib = 1024 * 1024 };

/* Writes every page through a volatile pointer, which the compiler cannot drop. */
static void touch(size_t size) {
  volatile char* block = malloc(size);
  if (block == NULL) abort();
  for (size_t at = 0; at < size; at += 4096) block[at] = 1;
}

/* Maps <size> bytes with every page in place, in one system call: the
 * resident set grows at once, not one page fault after another, so the
 * program is over before a supervisor's first poll finds it half-way. */
static void* populate(size_t size) {
  if (size == 0) return NULL;
  void* block =
      mmap(NULL, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_POPULATE, -1, 0);
  if (block == MAP_FAILED) abort();
  return block;
}

int main(int argc, char** argv) {
  if (argc > 1 && strcmp(argv[1], "grow") == 0) {
    for (;;) touch(mib);
  }
  const size_t size = (size_t)(argc > 1 ? atol(argv[1]) : 0) * mib;
  void* block = populate(size);
  const char* then = argc > 2 ? argv[2] : "";
  if (strcmp(then, "hold") == 0) {
    for (;;) pause();
  }
  if (strcmp(then, "free") == 0) {
    if (block != NULL) munmap(block, size);
    for (;;) pause();
  }
  if (strcmp(then, "exit") == 0) return argc > 3 ? atoi(argv[3]) : 0;
  return 0;
}
