// Runs build/bin/duel in a scratch folder and checks the bytes of war.out.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "built_programs.h"
#include "scratch_directory.h"
#include "solver_run.h"

namespace {

namespace fs = std::filesystem;

constexpr char kVampires[] = "Vampires win";
constexpr char kWerewolves[] = "Werewolves win";

struct DuelRun {
  int exit_code = -1;                 // -1: did not exit normally
  std::optional<std::string> output;  // war.out, if there is one
  std::string console;                // whatever it wrote to stdout and stderr
};

// Runs duel in a fresh folder holding `input` as war.in (none when absent),
// after `prepare` has had its say on the folder.
// With `writes_make_no_progress`, every write to war.out returns 0 (the zero_write
// library is preloaded). A program that spins is stopped by a limit of 10 CPU seconds.
DuelRun run_duel(const std::optional<std::string>& input,
                 const std::function<void(const fs::path&)>& prepare = {},
                 bool writes_make_no_progress = false) {
  const support::scratch_directory folder("duel-test");
  if (input) folder.write("war.in", *input);
  if (prepare) prepare(folder.path());
  support::solver_conditions conditions;  // 10 CPU seconds
  conditions.writes_make_no_progress = writes_make_no_progress;
  const support::solver_run run =
      support::run_solver(support::built_program("duel"), folder.path(), conditions);
  return {run.exited() ? run.exit_code() : -1, folder.read("war.out"),
          run.output + run.error_output};
}

struct Case {
  const char* name;
  std::string input;
  const char* verdict;
};

std::string many_values(int count, const std::string& first) {
  std::string values = first;
  for (int i = 1; i < count; ++i) values += " 0";
  return values;
}

// A negative cap (t = -1) makes every step add to both sides alike, so with
// st = K = 0 the verdict tells whether the vertices reached from vertex 0
// carry a negative sum: it shows which edges were read.
const std::vector<Case> kCases = {
    {"three levels", "3 2 5\n10 4 7\n1 2\n2 3\n1 12\n", kVampires},
    {"running total exhausted", "2 1 3\n2 1\n1 2\n1 10\n", kWerewolves},
    {"both reach zero together", "1 0 5\n3\n1 3\n", kVampires},
    {"steps run out, total smaller", "1 0 1\n5\n1 7\n", kWerewolves},
    {"steps run out, equal", "1 0 1\n3\n1 3\n", kVampires},
    {"unreached vertex counts for nothing", "3 1 1\n2 0 5\n1 2\n1 4\n", kWerewolves},
    {"reached vertex joins at its level", "3 2 1\n2 0 5\n1 2\n1 3\n1 4\n", kVampires},

    {"empty input", "", kVampires},
    {"only white space", " \r\n\t", kVampires},
    {"Ctrl-Z ends the input",
     "2 1 3\n2 1\n1 2\n\x1a"
     "1 10\n",
     kVampires},
    {"Ctrl-Z after the last number", "2 1 3\n2 1\n1 2\n1 10\x1a\r\nx", kWerewolves},
    {"truncated after the first end of an edge", "2 2 -1\n-5 0\n2 0\n1", kWerewolves},
    {"text in the edges stays in the stream", "2 3 -1\n-5 0\n2 0\nx 1 0\n", kVampires},
    {"a lone sign is consumed, the edge repeats", "3 2 1\n2 0 5\n1 2\n- 1 3\n1 4\n", kWerewolves},
    {"negative counts read nothing", "-5 -3 2\n1 3\n", kWerewolves},

    {"edges beyond the tables are left out", "2 2 1\n3 5\n1 100100\n100100 2\n1 4\n", kWerewolves},
    {"edges with negative ends are left out", "2 2 1\n3 5\n1 -1\n-1 2\n1 4\n", kWerewolves},
    {"start beyond the tables is isolated", "1 0 1\n5\n100100 3\n", kWerewolves},
    {"negative start is isolated", "1 0 1\n5\n-7 3\n", kWerewolves},
    {"values beyond the tables are still read",
     "200000 0 1\n" + many_values(200000, "5") + "\n1 7\n", kWerewolves},
    {"huge edge count with truncated input", "1 2000000000 1\n5\n1 1\n", kVampires},
    {"huge vertex count with truncated input", "2147483647 0 -1\n5\n", kVampires},
};

TEST(DuelProgram, WritesTheVerdictOfEachCase) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    const DuelRun run = run_duel(c.input);
    EXPECT_EQ(run.exit_code, 0);
    EXPECT_EQ(run.output, std::optional<std::string>(c.verdict));  // exact bytes, no line end
    EXPECT_EQ(run.console, "");
  }
}

TEST(DuelProgram, MissingInputMeansVampiresAndOldOutputIsReplaced) {
  const DuelRun run = run_duel(std::nullopt, [](const fs::path& folder) {
    support::write_file(folder / "war.out", "Werewolves win, from an earlier run\n");
  });
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_EQ(run.output, std::optional<std::string>(kVampires));
  EXPECT_EQ(run.console, "");
}

TEST(DuelProgram, UnwritableOutputStillExitsWithZero) {
  // A folder named war.out cannot be opened for writing.
  const DuelRun run = run_duel(std::string("1 0 1\n5\n1 7\n"), [](const fs::path& folder) {
    fs::create_directory(folder / "war.out");
  });
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_EQ(run.console, "");
}

// A write that returns 0 wrote nothing: the verdict is lost, as after any failed write,
// instead of being retried for ever.
TEST(DuelProgram, WriteThatMakesNoProgressLosesTheVerdict) {
  const DuelRun run = run_duel(std::string("1 0 1\n5\n1 7\n"), {}, true);
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_EQ(run.output, std::optional<std::string>(""));
  EXPECT_EQ(run.console, "");
}

}  // namespace
