// The four runs of issue 25 with further processes allowed: each limit ends
// the whole run, and nothing of it is left.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <chrono>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "built_programs.h"
#include "process_census.h"
#include "scratch_directory.h"
#include "solo_run.h"

namespace {

using namespace std::chrono_literals;
using support::fixture;
using support::processes_left_with_argument;
using support::unique_token;

struct ended_run {
  solo_outcome outcome;
  std::map<std::string, std::string> meta;
  std::chrono::steady_clock::duration took{};
};

ended_run run_solo_with_meta(const std::vector<std::string>& options,
                             const std::string& shell_command) {
  const support::scratch_directory scratch("solo-run-end");
  std::vector<std::string> arguments = options;
  arguments.push_back("--meta=" + (scratch / "meta").string());
  arguments.insert(arguments.end(), {"--", "sh", "-c", shell_command});
  ended_run run;
  const auto start = std::chrono::steady_clock::now();
  run.outcome = run_solo(arguments, 60s);
  run.took = std::chrono::steady_clock::now() - start;
  std::istringstream lines(scratch.read("meta").value_or(""));
  for (std::string line; std::getline(lines, line);) {
    const std::size_t colon = line.find(": ");
    if (colon != std::string::npos) run.meta[line.substr(0, colon)] = line.substr(colon + 2);
  }
  return run;
}

int exit_status(const ended_run& run) {
  return WIFEXITED(run.outcome.status) ? WEXITSTATUS(run.outcome.status) : -1;
}

// Its spinning child kept the processors busy, and solo never returned.
TEST(SoloRunEnd, ATimeLimitEndsASpinningGrandchild) {
  const std::string token = unique_token("spin");
  ended_run run = run_solo_with_meta({"--allow-children", "--time=1s", "--wall=30s"},
                                     fixture("spin -1 " + token) + "; true");
  EXPECT_EQ(exit_status(run), 121);
  EXPECT_EQ(run.meta["verdict"], "time-limit");
  EXPECT_LT(run.took, 10s);
  EXPECT_EQ(processes_left_with_argument(token), 0);
}

TEST(SoloRunEnd, AWallLimitEndsASleepingGrandchild) {
  const std::string token = unique_token("sleeper");
  ended_run run = run_solo_with_meta({"--allow-children", "--wall=1s"},
                                     fixture("sleeper 1000000 " + token) + "; true");
  EXPECT_EQ(exit_status(run), 122);
  EXPECT_EQ(run.meta["verdict"], "wall-limit");
  EXPECT_LT(run.took, 10s);
  EXPECT_EQ(processes_left_with_argument(token), 0);
}

// The program ends at once; its child would live on for a minute.
TEST(SoloRunEnd, AWallLimitEndsAChildThatOutlivesTheProgram) {
  const std::string token = unique_token("orphan");
  ended_run run = run_solo_with_meta({"--allow-children", "--wall=1s"},
                                     fixture("sleeper 60000 " + token) + " &");
  EXPECT_EQ(exit_status(run), 122);
  EXPECT_EQ(run.meta["verdict"], "wall-limit");
  EXPECT_LT(run.took, 10s);
  EXPECT_EQ(processes_left_with_argument(token), 0);
}

// It was "ok" with cpu-ms 3: only the shell's own time counted.
TEST(SoloRunEnd, TheTimeLimitCountsTheGrandchildsTime) {
  ended_run run =
      run_solo_with_meta({"--allow-children", "--time=1s"}, fixture("spin 3000") + "; true");
  EXPECT_EQ(exit_status(run), 121);
  EXPECT_EQ(run.meta["verdict"], "time-limit");
  EXPECT_GT(std::stoul(run.meta["cpu-ms"]), 1000u);
  EXPECT_LT(run.took, 10s);
}

}  // namespace
