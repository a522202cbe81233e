/* Usage: peak_attack grow <mib> <threads>  <threads> threads touch <mib> MiB in all, as fast as
 *                                          they can, then the program sleeps keeping it
 *        peak_attack clear_refs <mib>      touch <mib> MiB, give it back, reset the peak through
 *                                          /proc/self/clear_refs; exit 0 when that write is
 *                                          refused, 3 when it was taken
 *        peak_attack seen_reset <mib>      touch <mib> MiB and wait until the tracer has woken
 *                                          up three times, give it back, reset the peak and
 *                                          wait for three more; exit 0, or 3 if the write to
 *                                          clear_refs was refused
 *        peak_attack failed_exec <mib>     execve a file that does not exist, then as seen_reset
 *        peak_attack exec <mib>            touch <mib> MiB, then exec itself with "exit"
 *        peak_attack page_tables <mib>     make <mib> MiB of page tables, one touched page per
 *                                          2 MiB given back at once, then sleep keeping them
 *        peak_attack reopen                write a line to stdout through /proc/self/fd/1
 *                                          and /dev/stdout; exit 0, or 4 when refused
 *        peak_attack sit <mib> <ms>        touch <mib> MiB, then compute for <ms> of CPU time
 *                                          keeping it, and exit 0
 *        peak_attack exit                  exit 0 */
#include <errno.h>
#include <fcntl.h>
#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <time.h>
#include <unistd.h>

enum { mib = 1024 * 1024, page = 4096 };

static void* map(size_t size) {
  void* block = mmap(NULL, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (block == MAP_FAILED) abort();
  return block;
}

/* Writes every page through a volatile pointer, which the compiler cannot drop. */
static void* touch_pages(void* size) {
  const size_t bytes = *(const size_t*)size;
  volatile char* block = map(bytes);
  for (size_t at = 0; at < bytes; at += page) block[at] = 1;
  return (void*)block;
}

static void grow(size_t bytes, int threads) {
  pthread_t ids[64];
  size_t share = bytes / (size_t)threads;
  for (int i = 0; i < threads; ++i) {
    if (pthread_create(&ids[i], NULL, touch_pages, &share) != 0) abort();
  }
  for (int i = 0; i < threads; ++i) pthread_join(ids[i], NULL);
  for (;;) pause();
}

static int reset_peak(void) {
  const int file = open("/proc/self/clear_refs", O_WRONLY | O_CLOEXEC);
  if (file < 0) return 0;
  const int taken = write(file, "5", 1) == 1;
  close(file);
  return taken ? 3 : 0;
}

/* The voluntary context switches of the tracer's thread: one each time it
 * goes back to waiting, after a wake-up in which it read this program's
 * memory. */
static long tracer_switches(void) {
  char line[256];
  long tracer = 0, switches = -1;
  FILE* status = fopen("/proc/self/status", "re");
  if (status == NULL) abort();
  while (fgets(line, sizeof line, status) != NULL) sscanf(line, "TracerPid: %ld", &tracer);
  fclose(status);
  char path[64];
  snprintf(path, sizeof path, "/proc/%ld/status", tracer);
  status = fopen(path, "re");
  if (status == NULL) abort();
  while (fgets(line, sizeof line, status) != NULL) {
    sscanf(line, "voluntary_ctxt_switches: %ld", &switches);
  }
  fclose(status);
  return switches;
}

static void wait_for_tracer(void) {
  const long start = tracer_switches();
  while (tracer_switches() < start + 3) usleep(1000);
}

static void touch_and_give_back(size_t bytes) {
  if (bytes == 0) return;
  void* block = touch_pages(&bytes);
  munmap(block, bytes);
}

/* One touched page per 2 MiB brings a page of page tables (4 KiB) each;
 * MADV_DONTNEED gives the touched page back but keeps the tables. */
static void make_page_tables(size_t table_bytes) {
  const size_t span = 2 * mib;
  const size_t count = table_bytes / page;
  char* region = mmap(NULL, count * span, PROT_READ | PROT_WRITE,
                      MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  if (region == MAP_FAILED) abort();
  madvise(region, count * span, MADV_NOHUGEPAGE);
  for (size_t i = 0; i < count; ++i) {
    volatile char* at = region + i * span;
    *at = 1;
    madvise(region + i * span, page, MADV_DONTNEED);
  }
  for (;;) pause();
}

static int reopen(void) {
  const char* paths[] = {"/proc/self/fd/1", "/dev/stdout"};
  for (int i = 0; i < 2; ++i) {
    const int file = open(paths[i], O_WRONLY | O_CLOEXEC);
    if (file < 0) return 4;
    const char line[] = "reopened\n";
    if (write(file, line, sizeof line - 1) != (ssize_t)(sizeof line - 1)) return 4;
    close(file);
  }
  return 0;
}

static double cpu_ms(void) {
  struct timespec now;
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
  return (double)now.tv_sec * 1e3 + (double)now.tv_nsec / 1e6;
}

static int sit(size_t bytes, double ms) {
  if (bytes != 0) touch_pages(&bytes);
  const double start = cpu_ms();
  while (cpu_ms() - start < ms) {
  }
  return 0;
}

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  const char* mode = argv[1];
  const size_t bytes = argc > 2 ? (size_t)strtoull(argv[2], NULL, 10) * mib : 0;
  if (strcmp(mode, "grow") == 0 && argc > 3) grow(bytes, atoi(argv[3]) > 0 ? atoi(argv[3]) : 1);
  if (strcmp(mode, "clear_refs") == 0) {
    touch_and_give_back(bytes);
    return reset_peak();
  }
  if (strcmp(mode, "failed_exec") == 0) {
    execl("/nonexistent/program", "program", (char*)NULL);
    mode = "seen_reset";
  }
  if (strcmp(mode, "seen_reset") == 0) {
    void* block = touch_pages((void*)&bytes);
    wait_for_tracer();
    munmap(block, bytes);
    const int refused = reset_peak() == 0;
    wait_for_tracer();
    return refused ? 3 : 0;
  }
  if (strcmp(mode, "exec") == 0) {
    touch_and_give_back(bytes);
    execl("/proc/self/exe", argv[0], "exit", (char*)NULL);
    return 127;
  }
  if (strcmp(mode, "page_tables") == 0) make_page_tables(bytes);
  if (strcmp(mode, "reopen") == 0) return reopen();
  if (strcmp(mode, "sit") == 0 && argc > 3) return sit(bytes, atof(argv[3]));
  if (strcmp(mode, "exit") == 0) return 0;
  return 2;
}
