#include "grotto_run.h"

#include <gtest/gtest.h>

#include "built_programs.h"

GrottoRun run_grotto(const support::scratch_directory& folder, const RunConditions& conditions) {
  RunConditions bounded = conditions;
  bounded.cpu_seconds = 60;
  const support::solver_run run =
      support::run_solver(support::built_program("grotto"), folder.path(), bounded);
  return {run.exit_code(), run.error_output};
}

std::string solve(const support::scratch_directory& folder, const std::string& input,
                  const RunConditions& conditions) {
  folder.write("cave.in", input);
  const GrottoRun run = run_grotto(folder, conditions);
  EXPECT_EQ(run.exit_code, 0) << "input \"" << input << "\": " << run.error_text;
  EXPECT_EQ(run.error_text, "") << "input \"" << input << "\"";
  return folder.read("cave.out").value_or("<no cave.out>");
}
