#pragma once

#include <time.h>

#include <cstdint>

namespace platform {

// Nanoseconds of the monotonic clock, which the settable system clock cannot move.
inline std::int64_t monotonic_ns() {
  timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<std::int64_t>(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

}  // namespace platform
