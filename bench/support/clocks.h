#pragma once

#include <sys/time.h>

namespace support {

// CLOCK_MONOTONIC (the clock of std::chrono::steady_clock), in milliseconds.
double monotonic_ms();

// A time of getrusage, in milliseconds.
double ms_of(const timeval& time);

// User plus system time of RUSAGE_SELF or RUSAGE_CHILDREN, in milliseconds.
double cpu_ms(int who);

}  // namespace support
