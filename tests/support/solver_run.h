#pragma once

#include <sys/resource.h>

#include <filesystem>
#include <optional>
#include <string>

namespace support {

// How a solver is started; by default as this process runs, but with its CPU
// time bounded, so that a solver that spins ends the test instead of hanging it.
struct solver_conditions {
  rlim_t cpu_seconds = 10;                    // RLIMIT_CPU, unless this process has less
  std::optional<rlim_t> stack_limit;          // RLIMIT_STACK (ulimit -s), in bytes
  std::optional<rlim_t> address_space_limit;  // RLIMIT_AS (ulimit -v), in bytes
  // Preloads the zero_write library: every write to a descriptor above standard
  // error returns 0, as if the file system made no progress.
  bool writes_make_no_progress = false;
};

struct solver_run {
  int status = 0;  // the wait status
  std::string output;
  std::string error_output;

  // The exit code, or 128 + the signal's number after a signal, as a shell says it.
  int exit_code() const;
  bool exited() const;
};

// Runs `program` without arguments in `directory` and waits for it. Its
// standard output and error are kept in memory, so that the directory holds
// only what the program and the test put there. Throws when the program
// cannot be started; a failure between the start and the exec ends the child
// with 126 (setting it up) or 127 (the exec).
solver_run run_solver(const std::string& program, const std::filesystem::path& directory,
                      const solver_conditions& conditions = {});

}  // namespace support
