#pragma once

#include <sys/time.h>

#include <vector>

namespace support {

// CLOCK_MONOTONIC (the clock of std::chrono::steady_clock), in milliseconds.
double monotonic_ms();

// A time of getrusage, in milliseconds.
double ms_of(const timeval& time);

// User plus system time of RUSAGE_SELF or RUSAGE_CHILDREN, in milliseconds.
double cpu_ms(int who);

// The wall time of calls and the processor time they took, the caller's and
// its reaped children's (user + system), in microseconds: one entry a call.
struct start_series {
  std::vector<double> wall, cpu;

  template <typename Run>
  void measure(Run run) {
    const double cpu_before = tree_cpu_us();
    const double start = monotonic_ms() * 1e3;
    run();
    wall.push_back(monotonic_ms() * 1e3 - start);
    cpu.push_back(tree_cpu_us() - cpu_before);
  }

  // The caller's and its reaped children's processor time, in microseconds.
  static double tree_cpu_us();
};

}  // namespace support
