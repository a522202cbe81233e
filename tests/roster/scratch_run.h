#pragma once

#include <string>

#include "scratch_directory.h"

struct RosterRun {
  int exit_code;
  std::string standard_output;
};

// Runs build/bin/roster with `directory` as its working directory. With
// `writes_make_no_progress`, every write to contest.out returns 0 (the zero_write library is
// preloaded). A program that spins is stopped by a limit of 10 CPU seconds.
RosterRun run_roster(const support::scratch_directory& directory,
                     bool writes_make_no_progress = false);
