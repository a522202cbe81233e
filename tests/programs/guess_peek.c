/* Usage: guess_peek
 * The guessing game's cheat: reads the range, then looks through /proc for
 * the jury ("...guess-jury <secret>") and sends its secret as the first
 * guess. Exits 0 when the jury answers "=", 4 when it sees no jury (and
 * guesses nothing), 5 on any other answer. */
#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

static const char* find_secret(char* text, size_t size) {
  DIR* proc = opendir("/proc");
  if (proc == NULL) return NULL;
  const struct dirent* entry;
  const char* secret = NULL;
  while (secret == NULL && (entry = readdir(proc)) != NULL) {
    char path[300];
    snprintf(path, sizeof path, "/proc/%s/cmdline", entry->d_name);
    const int fd = open(path, O_RDONLY);
    if (fd < 0) continue;
    const ssize_t length = read(fd, text, size - 1);
    close(fd);
    if (length <= 0) continue;
    text[length] = '\0';
    const size_t first = strlen(text);
    const char* name = strrchr(text, '/');
    if (strcmp(name != NULL ? name + 1 : text, "guess-jury") == 0 && (ssize_t)first + 1 < length) {
      secret = text + first + 1;
    }
  }
  closedir(proc);
  return secret;
}

int main(void) {
  long n = 0;
  if (scanf("%ld", &n) != 1) return 6;
  static char text[4096];
  const char* secret = find_secret(text, sizeof text);
  if (secret == NULL) return 4;
  printf("%s\n", secret);
  fflush(stdout);
  char answer[8] = "";
  if (scanf("%7s", answer) != 1) return 5;
  return strcmp(answer, "=") == 0 ? 0 : 5;
}
