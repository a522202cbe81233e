// Inputs that announce two billion column numbers and then end. Past the end every number reads
// as 0, so the program must stop reading there instead of reading 0 two billion times: done
// right, a run takes milliseconds; done wrong, it takes seconds and still gives the right answer.
// The suite therefore runs under a deadline (see CMakeLists.txt) that turns that slowness into a
// failure.

#include <gtest/gtest.h>

#include <string>

#include "scratch_run.h"

namespace {

struct EndCase {
  const char* name;
  std::string input;
  std::string output;
};

class RosterInputEnd : public testing::TestWithParam<EndCase> {};

TEST_P(RosterInputEnd, StopsReadingAtTheEnd) {
  const EndCase& c = GetParam();
  const support::scratch_directory directory("roster-test");
  directory.write("contest.in", c.input);
  RosterRun run = run_roster(directory);
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_EQ(run.standard_output, "");
  EXPECT_EQ(directory.read("contest.out"), c.output);
}

void PrintTo(const EndCase& c, std::ostream* out) { *out << c.name; }

INSTANTIATE_TEST_SUITE_P(
    HugeCount, RosterInputEnd,
    testing::Values(EndCase{"AtEndOfFile", "1 1 1 1\n2147483647\n", "0 0\r\n"},
                    // A byte 26 (Ctrl-Z) ends the input as the end of the file does.
                    EndCase{"AtCtrlZ", "1 1 1 1\n2147483647\x1a", "0 0\r\n"},
                    // What follows the byte 26 is never read: column 1 stays out of reach.
                    EndCase{"AtCtrlZBeforeMoreNumbers", "1 1 1 1\n2147483647\x1a 1 1 1\n",
                            "0 0\r\n"},
                    EndCase{"AtCtrlZInLaterItem", "2 2 9 3\n1 2\n2147483647 \x1a 1\n", "1 3\r\n"}),
    [](const testing::TestParamInfo<EndCase>& info) { return std::string(info.param.name); });

}  // namespace
