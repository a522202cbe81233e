#pragma once

#include <chrono>
#include <string>
#include <vector>

namespace support {

// One program started with posix_spawn, its standard output on /dev/null, and
// waited for: the least a launcher can cost, so that a comparison charges the
// launched side with everything it adds.
struct spawned_run {
  std::chrono::steady_clock::time_point end;
  double wall_seconds = 0;
  double cpu_seconds = 0;  // the program's and every process it waited for
  int status = 0;          // the wait status; -1 when the program could not start
};

spawned_run spawn_and_wait(const std::vector<std::string>& words);

}  // namespace support
