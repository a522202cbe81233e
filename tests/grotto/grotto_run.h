#pragma once

#include <string>

#include "scratch_directory.h"
#include "solver_run.h"

struct GrottoRun {
  int exit_code = -1;  // 128 + signal number after a signal
  std::string error_text;
};

// How grotto is run; by default as the test itself runs.
using RunConditions = support::solver_conditions;

// Runs build/bin/grotto in `folder`. A program that spins is stopped by a limit of 60 CPU
// seconds, whatever `conditions` say (then exit_code is 128 + SIGXCPU).
GrottoRun run_grotto(const support::scratch_directory& folder,
                     const RunConditions& conditions = {});

// Writes cave.in with `input`, runs grotto and returns cave.out, after checking
// that the run succeeded quietly.
std::string solve(const support::scratch_directory& folder, const std::string& input,
                  const RunConditions& conditions = {});
