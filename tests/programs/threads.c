/* Usage: threads <count>         create and join <count> threads one after another
 *        threads leave_main <ms>  end the main thread while a second one sleeps
 *                                 <ms> ms holding 64 MiB, then exits 0 */
#include <pthread.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

static void* nothing(void* unused) { return unused; }

static void* hold_memory(void* ms_text) {
  const long ms = atol(ms_text);
  char* block = malloc(64 << 20);
  if (block != NULL) memset(block, 1, 64 << 20);
  struct timespec pause_for = {ms / 1000, (ms % 1000) * 1000000L};
  while (nanosleep(&pause_for, &pause_for) != 0) {
  }
  exit(0);
}

int main(int argc, char** argv) {
  if (argc > 2 && strcmp(argv[1], "leave_main") == 0) {
    pthread_t thread;
    pthread_create(&thread, NULL, hold_memory, argv[2]);
    pthread_exit(NULL);
  }
  const long count = argc > 1 ? atol(argv[1]) : 1;
  for (long i = 0; i < count; ++i) {
    pthread_t thread;
    if (pthread_create(&thread, NULL, nothing, NULL) != 0) return 1;
    pthread_join(thread, NULL);
  }
  return 0;
}
