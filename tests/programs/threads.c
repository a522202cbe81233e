/* Usage: threads <count>      create and join <count> threads one after another
 *        threads leave_main   end the main thread while a second one holds
 *                             64 MiB and sleeps forever */
#include <pthread.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

static void* nothing(void* unused) { return unused; }

static void* hold_memory(void* unused) {
  volatile char* block = malloc(64 << 20);
  for (int at = 0; block != NULL && at < 64 << 20; at += 4096) block[at] = 1;
  for (;;) pause();
  return unused;
}

int main(int argc, char** argv) {
  if (argc > 1 && strcmp(argv[1], "leave_main") == 0) {
    pthread_t thread;
    pthread_create(&thread, NULL, hold_memory, NULL);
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
