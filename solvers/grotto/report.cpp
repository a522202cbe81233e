#include "report.h"

#include <unistd.h>

#include <cstdarg>
#include <cstdio>

void report(const char* format, ...) {
  char line[512] = "grotto: ";
  std::size_t used = 8;
  va_list arguments;
  va_start(arguments, format);
  const int length = std::vsnprintf(line + used, sizeof line - used - 1, format, arguments);
  va_end(arguments);
  if (length > 0) {
    used += static_cast<std::size_t>(length) < sizeof line - used - 1
                ? static_cast<std::size_t>(length)
                : sizeof line - used - 2;
  }
  line[used++] = '\n';
  // One write so that the line stays whole; nothing useful can be done if it fails.
  [[maybe_unused]] const ssize_t written = ::write(STDERR_FILENO, line, used);
}
