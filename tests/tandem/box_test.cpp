// The user program in its box: the guessing game's jury keeps its secret on
// its command line, which a program outside the box could read; the jury's
// files beside the working directory, which it reads and the user program
// may not; and the box options.

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <string>
#include <vector>

#include "built_programs.h"
#include "judge_layout.h"
#include "tandem_process.h"

namespace {

using support::account;

TEST(TandemBox, TheUserProgramCannotReadTheJurysCommandLine) {
  const std::string jury = support::command_word(support::built_program("guess-jury")) + " 777777";
  const tandem_run run = run_tandem({"2s", "0", jury, support::fixture("guess_peek")});
  ASSERT_TRUE(WIFEXITED(run.status));
  EXPECT_EQ(WEXITSTATUS(run.status), 4) << "the user program saw the jury";
}

// tandem in a judge's layout: the jury is named "jury.sh ../tests/01.in" and
// reads the test and its answer beside the working directory, which it shares
// with the user program, the cheat, which sends the answer when it can read
// it (and 0 when it cannot). The jury's exit code says whether it could.
class TandemFileSystem : public testing::TestWithParam<account> {
 protected:
  void SetUp() override {
    if (GetParam() == account::unprivileged && !support::can_switch_account()) {
      GTEST_SKIP() << "needs root, setpriv and a build other accounts can reach to run tandem as "
                      "another account";
    }
  }

  tandem_run tandem(const std::vector<std::string>& arguments,
                    const std::vector<std::string>& wrapper = {}) const {
    const std::vector<std::string> launcher =
        support::judge_launcher(GetParam(), wrapper, layout_.sub);
    tandem_process process(arguments, launcher);
    tandem_run run;
    run.status = process.wait_for_end(std::chrono::seconds(60));
    run.lines = process.lines();
    run.error_output = process.error_output();
    return run;
  }

  const support::judge_layout layout_{"tandem-judge"};
  // Shell built-ins alone: tandem allows neither program further processes.
  const std::string jury_ = layout_.script("jury.sh",
                                           "#!/bin/sh\n"
                                           "read -r question < \"$1\" && echo \"$question\"\n"
                                           "read -r expected < \"${1%.in}.ans\"\n"
                                           "read -r answer\n"
                                           "[ \"$answer\" = \"$expected\" ]\n");
  const std::string cheat_ = layout_.script("cheat.sh",
                                            "#!/bin/sh\n"
                                            "read -r question\n"
                                            "{ read -r answer < ../tests/01.ans; } 2>/dev/null\n"
                                            "echo \"${answer:-0}\"\n");
};

bool has_line(const tandem_run& run, const std::string& line) {
  return std::find(run.lines.begin(), run.lines.end(), line) != run.lines.end();
}

TEST_P(TandemFileSystem, TheJuryReadsItsTestsAndTheUserProgramOnlyWhatItIsShown) {
  const struct {
    std::vector<std::string> options;
    int jury_exit_code;  // 0: the user program read the answer
  } cases[] = {
      {{}, 1},
      {{"--dir=../tests"}, 0},
      {{"--dir=" + layout_.tests.string() + "/01.ans"}, 0},
      {{"--share-fs"}, 0},  // the caller's whole view, as it was
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.options));
    std::vector<std::string> arguments = c.options;
    arguments.insert(arguments.end(), {"2s", "0", jury_ + " ../tests/01.in", cheat_});
    const tandem_run run = tandem(arguments);
    EXPECT_TRUE(
        has_line(run, "Jury program terminated, exit code " + std::to_string(c.jury_exit_code)))
        << testing::PrintToString(run.lines);
  }
}

// A path to show that is not there: the user program is never started, and
// the report names the path.
TEST_P(TandemFileSystem, AMissingDirIsAFailedStartThatNamesIt) {
  const tandem_run run =
      tandem({"--dir=../nowhere:rw", "2s", "0", jury_ + " ../tests/01.in", cheat_});
  ASSERT_TRUE(WIFEXITED(run.status));
  EXPECT_EQ(WEXITSTATUS(run.status), 127);
  const auto failed = std::find_if(run.lines.begin(), run.lines.end(), [](const std::string& line) {
    return line.starts_with("Invocation failed: ") && line.find("nowhere") != std::string::npos;
  });
  EXPECT_NE(failed, run.lines.end()) << testing::PrintToString(run.lines);
}

// Where no namespace can be made (a container's seccomp profile), the user
// program runs without a box unless --require-box; the jury, which has none,
// runs either way. box_probe's exit code is the number of other processes it
// sees: none in a box.
TEST_P(TandemFileSystem, RequireBoxFailsWhereTheBoxIsRefused) {
  const std::vector<std::string> refused = {support::fixture_file("deny_namespaces")};
  const std::string probe = support::fixture("box_probe") + " others";
  const tandem_run plain = tandem({"--require-box", "2s", "0", "/bin/cat", probe});
  ASSERT_TRUE(WIFEXITED(plain.status));
  EXPECT_EQ(WEXITSTATUS(plain.status), 0) << testing::PrintToString(plain.lines);

  const tandem_run fallback = tandem({"2s", "0", "/bin/cat", probe}, refused);
  ASSERT_TRUE(WIFEXITED(fallback.status));
  EXPECT_TRUE(has_line(fallback, "User program successfully terminated"))
      << testing::PrintToString(fallback.lines);
  EXPECT_GT(WEXITSTATUS(fallback.status), 0);  // the host's processes

  const tandem_run required = tandem({"--require-box", "2s", "0", "/bin/cat", probe}, refused);
  ASSERT_TRUE(WIFEXITED(required.status));
  EXPECT_EQ(WEXITSTATUS(required.status), 127);
  EXPECT_TRUE(has_line(required, "Jury program terminated, exit code 0"))
      << testing::PrintToString(required.lines);
  const bool failed =
      std::any_of(required.lines.begin(), required.lines.end(),
                  [](const std::string& line) { return line.starts_with("Invocation failed: "); });
  EXPECT_TRUE(failed) << testing::PrintToString(required.lines);
}

INSTANTIATE_TEST_SUITE_P(Accounts, TandemFileSystem,
                         testing::Values(account::caller, account::unprivileged),
                         support::account_case_name());

}  // namespace
