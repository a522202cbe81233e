#include "clocks.h"

#include <sys/resource.h>
#include <time.h>

namespace support {

double monotonic_ms() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return now.tv_sec * 1e3 + now.tv_nsec / 1e6;
}

double ms_of(const timeval& time) { return time.tv_sec * 1e3 + time.tv_usec / 1e3; }

double cpu_ms(int who) {
  rusage usage{};
  getrusage(who, &usage);
  return ms_of(usage.ru_utime) + ms_of(usage.ru_stime);
}

double start_series::tree_cpu_us() { return (cpu_ms(RUSAGE_SELF) + cpu_ms(RUSAGE_CHILDREN)) * 1e3; }

}  // namespace support
