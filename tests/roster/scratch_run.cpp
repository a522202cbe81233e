/*
 * Adapts the shared solver runner to the roster tests, reducing its result to an exit code and
 * output.
 */
#include "scratch_run.h"

#include <gtest/gtest.h>

#include "built_programs.h"
#include "solver_run.h"

RosterRun run_roster(const support::scratch_directory& directory, bool writes_make_no_progress) {
  support::solver_conditions conditions;  // 10 CPU seconds
  conditions.writes_make_no_progress = writes_make_no_progress;
  const support::solver_run run =
      support::run_solver(support::built_program("roster"), directory.path(), conditions);
  // ASSERT_TRUE would need a void function; after a failure here the return still runs.
  EXPECT_TRUE(run.exited()) << "roster did not exit normally, status " << run.status;
  return {run.exit_code(), run.output};
}
