// Preloaded into a program under test: every write to a descriptor above standard error
// reports success without writing anything (it returns 0), as a write to some devices
// and file systems may. A program that writes until everything is out would spin for
// ever; the solvers must take it as a failed write.
#define _GNU_SOURCE
#include <dlfcn.h>
#include <unistd.h>

typedef ssize_t write_function(int, const void*, size_t);

ssize_t write(int fd, const void* data, size_t size) {
  if (fd > STDERR_FILENO && size > 0) return 0;
  static write_function* next_write = NULL;
  if (next_write == NULL) next_write = (write_function*)dlsym(RTLD_NEXT, "write");
  return next_write(fd, data, size);
}
