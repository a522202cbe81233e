// Runs with further processes allowed: each limit ends the whole run, and
// nothing of it is left; and the box of an unprivileged account.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <map>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "built_programs.h"
#include "judge_layout.h"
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

// The shell names fixtures in its script: solo shows it their folder.
ended_run run_solo_with_meta(const std::vector<std::string>& options,
                             const std::string& shell_command) {
  const support::scratch_directory scratch("solo-run-end");
  std::vector<std::string> arguments = options;
  arguments.push_back("--meta=" + (scratch / "meta").string());
  arguments.push_back("--dir=" + support::fixture_directory());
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

// Far below what the processes would last (for ever, or 1000 s), far above
// what a slow, loaded or emulated machine takes to end them at the limit.
constexpr auto ended_long_before = 50s;

int exit_status(const ended_run& run) {
  return WIFEXITED(run.outcome.status) ? WEXITSTATUS(run.outcome.status) : -1;
}

// A limit ends the whole run: solo returns long before its processes would
// have ended, and none of them is left.
struct ending_case {
  const char* name;
  std::vector<std::string> options;
  const char* fixture;  // with its arguments; a token of the case's is appended
  const char* after;    // what the shell's script does after starting it
  int exit_status;
  const char* verdict;
};

void PrintTo(const ending_case& c, std::ostream* out) { *out << c.name; }

class SoloRunEndByLimit : public testing::TestWithParam<ending_case> {};

TEST_P(SoloRunEndByLimit, ALimitEndsEveryProcessOfTheRun) {
  const ending_case& c = GetParam();
  const std::string token = unique_token(c.name);
  ended_run run = run_solo_with_meta(c.options, fixture(c.fixture + (" " + token)) + c.after);
  EXPECT_EQ(exit_status(run), c.exit_status);
  EXPECT_EQ(run.meta["verdict"], c.verdict);
  EXPECT_LT(run.took, ended_long_before);
  EXPECT_EQ(processes_left_with_argument(token), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Limits, SoloRunEndByLimit,
    testing::Values(
        // Its spinning child kept the processors busy, and solo never returned.
        ending_case{"ATimeLimitEndsASpinningGrandchild",
                    {"--allow-children", "--time=1s", "--wall=30s"},
                    "spin -1",
                    "; true",
                    121,
                    "time-limit"},
        ending_case{"AWallLimitEndsASleepingGrandchild",
                    {"--allow-children", "--wall=1s"},
                    "sleeper 1000000",
                    "; true",
                    122,
                    "wall-limit"},
        // The program ends at once; its child would live on.
        ending_case{"AWallLimitEndsAChildThatOutlivesTheProgram",
                    {"--allow-children", "--wall=1s"},
                    "sleeper 1000000",
                    " &",
                    122,
                    "wall-limit"}),
    [](const testing::TestParamInfo<ending_case>& info) { return std::string(info.param.name); });

// It was "ok" with cpu-ms 3: only the shell's own time counted.
TEST(SoloRunEnd, TheTimeLimitCountsTheGrandchildsTime) {
  ended_run run =
      run_solo_with_meta({"--allow-children", "--time=1s"}, fixture("spin 3000") + "; true");
  EXPECT_EQ(exit_status(run), 121);
  EXPECT_EQ(run.meta["verdict"], "time-limit");
  EXPECT_GT(std::stoul(run.meta["cpu-ms"]), 1000u);
  EXPECT_LT(run.took, ended_long_before);
}

}  // namespace

namespace {

// An unprivileged account gets the box too, in a user namespace of its own
// (where the kernel allows it: skipped where it does not). Run by root, the
// test runs solo as nobody; run by an ordinary account (CI's unprivileged
// stage), as itself.
TEST(SoloBox, AnUnprivilegedAccountGetsABoxOfItsOwn) {
  std::ifstream allowed("/proc/sys/user/max_user_namespaces");
  long most = 0;
  if (!(allowed >> most) || most == 0) GTEST_SKIP() << "user namespaces are refused here";
  const std::string probe = support::fixture_file("box_probe");
  std::vector<std::string> launcher;
  if (::geteuid() == 0) {
    if (!support::can_switch_account()) {
      GTEST_SKIP() << "needs setpriv and a build other accounts can reach to run solo as nobody";
    }
    launcher = support::as_unprivileged_account();
  }
  const solo_outcome own = run_solo({"--quiet", "--", probe, "pid"}, 60s, launcher);
  ASSERT_TRUE(WIFEXITED(own.status));
  if (WEXITSTATUS(own.status) == 127) {
    GTEST_SKIP() << "the account cannot run solo here: " << own.error;
  }
  EXPECT_EQ(WEXITSTATUS(own.status), 2);  // pid 2 under the box's init
  const solo_outcome others = run_solo({"--quiet", "--", probe, "others"}, 60s, launcher);
  ASSERT_TRUE(WIFEXITED(others.status));
  EXPECT_EQ(WEXITSTATUS(others.status), 0);
}

}  // namespace
