#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <functional>
#include <string>

#include "scratch_run.h"

namespace {

namespace fs = std::filesystem;

// True when `text` is the run-time error line of `code`: the code right-aligned in columns 15 to
// 17 of "Runtime error     at 00000000", eight uppercase hexadecimal digits, then CR LF.
testing::AssertionResult IsErrorLine(const std::string& text, int code) {
  std::string number = std::to_string(code);
  std::string head = "Runtime error " + std::string(3 - number.size(), ' ') + number + " at ";
  bool good = text.size() == 31 && text.compare(0, head.size(), head) == 0 &&
              text.compare(29, 2, "\r\n") == 0;
  for (std::size_t i = head.size(); good && i < 29; ++i) {
    good = std::isdigit(static_cast<unsigned char>(text[i])) || (text[i] >= 'A' && text[i] <= 'F');
  }
  if (good) return testing::AssertionSuccess();
  return testing::AssertionFailure() << "not the error line of " << code << ": \"" << text << '"';
}

std::string repeated(const std::string& text, int times) {
  std::string result;
  for (int i = 0; i < times; ++i) result += text;
  return result;
}

struct RunCase {
  const char* name;
  std::string input;
  std::string output;  // the bytes of contest.out afterwards
  int error;           // 0 for a normal run
};

class RosterRuns : public testing::TestWithParam<RunCase> {};

TEST_P(RosterRuns, WritesOutputAndEnds) {
  const RunCase& c = GetParam();
  const support::scratch_directory directory("roster-test");
  directory.write("contest.in", c.input);
  RosterRun run = run_roster(directory);
  EXPECT_EQ(directory.read("contest.out"), c.output);
  EXPECT_EQ(run.exit_code, c.error);
  if (c.error == 0) {
    EXPECT_EQ(run.standard_output, "");
  } else {
    EXPECT_TRUE(IsErrorLine(run.standard_output, c.error));
  }
}

void PrintTo(const RunCase& c, std::ostream* out) { *out << c.name; }

std::string case_name(const testing::TestParamInfo<RunCase>& info) { return info.param.name; }

INSTANTIATE_TEST_SUITE_P(
    Results, RosterRuns,
    testing::Values(
        RunCase{"Rerouting", "2 3 10 3\n2 1 2\n1 1\n", "2 6\r\n", 0},
        // The last item's column is freed by moving each holder one column up, five deep.
        RunCase{"LongReroutingChain", "6 6 1 1\n2 1 2\n2 2 3\n2 3 4\n2 4 5\n2 5 6\n1 1\n",
                "6 6\r\n", 0},
        RunCase{"OneItemThreeStages", "1 3 100 2\n3 1 2 3\n", "3 12\r\n", 0},
        RunCase{"StageLimitFromBudget", "1 3 5 2\n3 1 2 3\n", "2 6\r\n", 0},
        RunCase{"StageWithFailureAndSuccess", "2 3 9 3\n1 1\n3 1 2 3\n", "3 12\r\n", 0},
        RunCase{"StageLimitZero", "1 3 2 3\n3 1 2 3\n", "0 0\r\n", 0},
        RunCase{"StageLimitNegative", "1 3 -5 3\n3 1 2 3\n", "0 0\r\n", 0},
        RunCase{"NoItems", "0 3 10 1\n", "0 0\r\n", 0},
        // Nothing after the header is read, so what follows cannot fail.
        RunCase{"NegativeItemCount", "-2 3 10 1\nnot numbers\n", "0 0\r\n", 0},
        RunCase{"NoColumns", "2 0 10 1\n1 1\n1 1\n", "0 0\r\n", 0},
        RunCase{"InputEndsAfterHeader", "2 3 10 1", "0 0\r\n", 0},
        RunCase{"CountsZeroOrLessListNothing", "2 3 10 1\n-4\n0\n1 1\n", "0 0\r\n", 0},
        RunCase{"NegativeUnitCost", "1 3 -100 -2\n3 1 2 3\n", "3 -12\r\n", 0},
        // Stages 1 and 2 at -2^30 each: -3 * 2^30 wraps to 2^30.
        RunCase{"SumWrapsAround", "1 2 -2147483648 -1073741824\n2 1 2\n", "2 1073741824\r\n", 0},
        // The exact quotient 2^31 leaves column_count as the stage limit.
        RunCase{"MostNegativeBudgetOverMinusOne", "1 3 -2147483648 -1\n3 1 2 3\n", "3 -6\r\n", 0},
        RunCase{"HexadecimalAndFreeLayout", "$2 x3\n\n0XA 0x3 +2 $1 x2 1\n1", "2 6\r\n", 0},
        // Columns 0 and 102 fit the table but are never consulted; repeats are harmless.
        RunCase{"RepeatedAndUnconsultedColumns", "1 3 100 1\n5 0 102 2 2 -0\n", "1 1\r\n", 0},
        RunCase{"CtrlZEndsInput", "1 3 100 2\n3 1\x1a 2 3\n", "1 2\r\n", 0},
        // More items than the table holds, but no stage runs and no row beyond it is touched.
        RunCase{"OversizeItemCountUnused", "150 3 0 1\n", "0 0\r\n", 0},
        // No columns, so no stage; item 102 lists nothing.
        RunCase{"OversizeItemCountWithoutColumns", "102 0 1 1\n" + repeated("0 ", 102), "0 0\r\n",
                0}),
    case_name);

INSTANTIATE_TEST_SUITE_P(
    Errors, RosterRuns,
    testing::Values(RunCase{"UnitCostZero", "1 3 10 0\n1 1\n", "", 200},
                    RunCase{"InvalidColumnToken", "2 3 10 3\n2 1 12a\n1 1\n", "", 106},
                    RunCase{"InvalidCountToken", "2 3 10 3\n2 1 2\n1a 1\n", "", 106},
                    // The four header numbers share one check, made after the fourth.
                    RunCase{"InvalidFirstHeaderNumber", "abc 3 10 1\n", "", 106},
                    // Beyond the tables: stopped by a range check.
                    RunCase{"ItemBeyondCapacity", "102 3 10 1\n", "", 201},
                    RunCase{"ColumnCountBeyondCapacity", "1 102 10 1\n1 1\n", "", 201},
                    // No stage runs; the final count over the columns meets column 102.
                    RunCase{"ColumnCountBeyondCapacityWithoutStages", "0 102 1 1\n", "", 201},
                    // Item 102 lists column 1, though no stage could run.
                    RunCase{"ItemBeyondCapacityListsAColumn",
                            "102 0 1 1\n" + repeated("0 ", 101) + "1 1\n", "", 201},
                    RunCase{"ListedColumnAboveTable", "1 3 10 1\n1 103\n", "", 201},
                    RunCase{"ListedColumnBelowTable", "1 3 10 1\n1 -1\n", "", 201}),
    case_name);

TEST(RosterFiles, MissingInputLeavesOutputUntouched) {
  const support::scratch_directory directory("roster-test");
  directory.write("contest.out", "earlier");
  RosterRun run = run_roster(directory);
  EXPECT_EQ(run.exit_code, 2);
  EXPECT_TRUE(IsErrorLine(run.standard_output, 2));
  EXPECT_EQ(directory.read("contest.out"), "earlier");
}

TEST(RosterFiles, MissingInputCreatesNoOutput) {
  const support::scratch_directory directory("roster-test");
  RosterRun run = run_roster(directory);
  EXPECT_EQ(run.exit_code, 2);
  EXPECT_FALSE(fs::exists(directory / "contest.out"));
}

TEST(RosterFiles, ReadFailureAfterOutputCreatedLeavesItEmpty) {
  const support::scratch_directory directory("roster-test");
  fs::create_directory(directory / "contest.in");
  directory.write("contest.out", "earlier");
  RosterRun run = run_roster(directory);
  EXPECT_EQ(run.exit_code, EISDIR);
  EXPECT_TRUE(IsErrorLine(run.standard_output, EISDIR));
  EXPECT_EQ(directory.read("contest.out"), "");
}

// Each way of failing to write contest.out ends the run with the failure's code and its error
// line; a contest.out that is a file is left empty.
TEST(RosterFiles, OutputFailuresAreReported) {
  const struct {
    const char* what;
    std::function<void(const support::scratch_directory&)> break_output;
    bool writes_make_no_progress;
    int error;
    bool output_is_file;
  } cases[] = {
      {"output cannot be created",
       [](const support::scratch_directory& d) { fs::create_directory(d / "contest.out"); }, false,
       EISDIR, false},
      {"failed write of the line",
       [](const support::scratch_directory& d) {
         fs::create_symlink("/dev/full", d / "contest.out");
       },
       false, ENOSPC, false},
      // A write that returns 0 wrote nothing: it is a failed write (EIO), not one to retry for
      // ever.
      {"write that makes no progress", [](const support::scratch_directory&) {}, true, EIO, true},
  };
  for (const auto& c : cases) {
    const support::scratch_directory directory("roster-test");
    directory.write("contest.in", "1 1 1 1\n1 1\n");
    c.break_output(directory);
    RosterRun run = run_roster(directory, c.writes_make_no_progress);
    EXPECT_EQ(run.exit_code, c.error) << c.what;
    EXPECT_TRUE(IsErrorLine(run.standard_output, c.error)) << c.what;
    if (c.output_is_file) {
      EXPECT_EQ(directory.read("contest.out"), "") << c.what;
    }
  }
}

}  // namespace
