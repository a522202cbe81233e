/* Usage: threads <count>           create and join <count> threads one after another
 *        threads together <count>  create <count> threads that all wait on a barrier
 *                                  until the last is there, then join them
 *        threads leave_main        end the main thread while a second one holds
 *                                  64 MiB and sleeps forever
 *        threads leave_main_spin <ms>  end the main thread while a second one
 *                                  computes until the process has used <ms> ms
 *                                  of CPU time, then ends (exit code 0) */
#include <pthread.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

static void* nothing(void* unused) { return unused; }

static pthread_barrier_t all_there;

static void* meet(void* unused) {
  pthread_barrier_wait(&all_there);
  return unused;
}

/* Many live threads at once: what costs a tracer per event grows with them. */
static int together(long count) {
  pthread_t* threads = calloc((size_t)count, sizeof *threads);
  pthread_attr_t small;
  pthread_attr_init(&small);
  pthread_attr_setstacksize(&small, 64 << 10);
  if (threads == NULL || pthread_barrier_init(&all_there, NULL, (unsigned)count + 1) != 0) return 1;
  for (long i = 0; i < count; ++i) {
    if (pthread_create(&threads[i], &small, meet, NULL) != 0) return 1;
  }
  pthread_barrier_wait(&all_there);
  for (long i = 0; i < count; ++i) pthread_join(threads[i], NULL);
  free(threads);
  return 0;
}

static void* hold_memory(void* unused) {
  volatile char* block = malloc(64 << 20);
  for (int at = 0; block != NULL && at < 64 << 20; at += 4096) block[at] = 1;
  for (;;) pause();
  return unused;
}

static long spin_ms;

static void* spin(void* unused) {
  for (;;) {
    struct timespec used;
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &used);
    if (used.tv_sec * 1000L + used.tv_nsec / 1000000L >= spin_ms) break;
  }
  return unused;
}

int main(int argc, char** argv) {
  if (argc > 2 && strcmp(argv[1], "leave_main_spin") == 0) {
    spin_ms = atol(argv[2]);
    pthread_t thread;
    pthread_create(&thread, NULL, spin, NULL);
    pthread_exit(NULL);
  }
  if (argc > 1 && strcmp(argv[1], "leave_main") == 0) {
    pthread_t thread;
    pthread_create(&thread, NULL, hold_memory, NULL);
    pthread_exit(NULL);
  }
  if (argc > 2 && strcmp(argv[1], "together") == 0) return together(atol(argv[2]));
  const long count = argc > 1 ? atol(argv[1]) : 1;
  for (long i = 0; i < count; ++i) {
    pthread_t thread;
    if (pthread_create(&thread, NULL, nothing, NULL) != 0) return 1;
    pthread_join(thread, NULL);
  }
  return 0;
}
