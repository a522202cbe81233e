/* Usage: count_fds
 * Exits with the number of its open descriptors other than 0, 1 and 2: a
 * program that was given nothing but its standard descriptors exits 0. */
#define _GNU_SOURCE
#include <dirent.h>
#include <stdlib.h>

int main(void) {
  DIR* fds = opendir("/proc/self/fd");
  if (fds == NULL) return 100;
  int extra = 0;
  for (struct dirent* entry; (entry = readdir(fds)) != NULL;) {
    if (entry->d_name[0] == '.') continue;
    const int fd = atoi(entry->d_name);
    if (fd > 2 && fd != dirfd(fds)) ++extra;
  }
  closedir(fds);
  return extra;
}
