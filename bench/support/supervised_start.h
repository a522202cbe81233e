#pragma once

// What the benchmarks of the start share: one call of invoke on a trivial
// program, and a line of the medians of a series of such calls. Header
// only: each benchmark links the engine its own way (the shared library,
// or its objects for a host or a trial of the start of its own).

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "clocks.h"
#include "invoke/invoke.h"
#include "median.h"

namespace support {

// Runs `program` under `entry` (invoke, or a function of its signature)
// with `flags` and no limit; any outcome but INVOKE_OK ends the benchmark
// (the time of a failed start means nothing).
template <typename Entry = decltype(&invoke)>
inline void start_or_exit(const std::string& program, std::uint32_t flags = 0,
                          Entry entry = &invoke) {
  invoke_params params{};
  params.flags = flags;
  invoke_result result{};
  entry(program.c_str(), nullptr, &params, &result, nullptr);
  if (result.outcome != INVOKE_OK) {
    std::fprintf(stderr, "outcome %d: %s\n", result.outcome, result.text ? result.text : "");
    std::exit(1);
  }
}

// "<name> wall <median> us  cpu <median> us", the name in `width` columns.
inline void print_medians(int width, const char* name, const start_series& series) {
  std::printf("%-*s wall %7.1f us  cpu %7.1f us\n", width, name, median(series.wall),
              median(series.cpu));
}

}  // namespace support
