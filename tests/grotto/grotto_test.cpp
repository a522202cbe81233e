// End-to-end tests of grotto: each runs the built program in a scratch folder.

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "grotto_run.h"
#include "walk_check.h"

namespace {

TEST(GrottoAnswer, SmallInputsGiveTheKnownStepLists) {
  const struct {
    const char* input;
    const char* answer;
  } cases[] = {
      {"1", "1\n1\n"},
      {"2", "2\n1 2\n"},
      {"3", "5\n1 2 -1 3 1\n"},
      {"4", "10\n1 2 -1 3 1 -2 -1 4 1 2\n"},
      {"5", "21\n1 2 -1 3 1 -2 -1 4 1 2 -1 -3 1 -2 -1 5 1 2 -1 3 1\n"},
  };
  const support::scratch_directory folder("grotto-test");
  for (const auto& c : cases) EXPECT_EQ(solve(folder, c.input), c.answer) << "n = " << c.input;
}

// Up to n = 20 the walk comes from the step table; from 21 on it is computed while
// written. Both roads must give the one shortest walk.
TEST(GrottoAnswer, EveryInputIsTheShortestWalkToAllBitsSet) {
  const support::scratch_directory folder("grotto-test");
  for (int n = 1; n <= 22; ++n) {
    const std::string answer = solve(folder, std::to_string(n));
    EXPECT_TRUE(is_walk_answer(n, answer));
    if (n == 20) {
      EXPECT_EQ(answer.substr(0, 7), "699050\n");
      EXPECT_EQ(answer.substr(answer.size() - 3), " 2\n");
    }
  }
}

TEST(GrottoAnswer, NonPositiveInputGivesAZeroCountAndAZeroLine) {
  const support::scratch_directory folder("grotto-test");
  for (const char* input : {"0", "-0", "-1", "-21", "-9223372036854775808"}) {
    EXPECT_EQ(solve(folder, input), "0\n0\n") << "input " << input;
  }
}

TEST(GrottoAnswer, WhiteSpaceBeforeAndAnythingAfterTheNumberLeaveTheAnswerAlone) {
  const support::scratch_directory folder("grotto-test");
  for (const char* input : {" 3", "\n\t\r\v\f 3\n", "+3", "0003", "3\r\n", "3 7\n", "3abc", "3-",
                            "3.9", "3\n\xff junk"}) {
    EXPECT_EQ(solve(folder, input), "5\n1 2 -1 3 1\n") << "input \"" << input << "\"";
  }
}

// A failure must not look like a success: a message, a non-zero exit code, and no
// answer left in cave.out (not even one from an earlier run).
TEST(GrottoFailure, BadInputOrOutputIsReportedAndLeavesNoAnswer) {
  namespace fs = std::filesystem;
  const struct {
    const char* what;
    std::function<void(const support::scratch_directory&)> set_up;
    const char* message_part;
  } cases[] = {
      {"missing input", [](const support::scratch_directory&) {}, "cannot open cave.in"},
      {"empty input", [](const support::scratch_directory& f) { f.write("cave.in", ""); },
       "does not begin with an integer"},
      {"only blanks", [](const support::scratch_directory& f) { f.write("cave.in", " \n "); },
       "does not begin with an integer"},
      {"a word", [](const support::scratch_directory& f) { f.write("cave.in", "five"); },
       "does not begin with an integer"},
      {"a lone sign", [](const support::scratch_directory& f) { f.write("cave.in", "-\n"); },
       "does not begin with an integer"},
      {"sign apart", [](const support::scratch_directory& f) { f.write("cave.in", "+ 3"); },
       "does not begin with an integer"},
      {"above 64 bits",
       [](const support::scratch_directory& f) { f.write("cave.in", "9223372036854775808"); },
       "does not fit"},
      {"below 64 bits",
       [](const support::scratch_directory& f) { f.write("cave.in", "-9223372036854775809"); },
       "does not fit"},
      {"input is a folder",
       [](const support::scratch_directory& f) { fs::create_directory(f / "cave.in"); },
       "cannot read cave.in"},
      {"walk too long", [](const support::scratch_directory& f) { f.write("cave.in", "33"); },
       "n = 33 is too large"},
      {"largest n",
       [](const support::scratch_directory& f) { f.write("cave.in", "9223372036854775807"); },
       "too large"},
      {"output is a folder",
       [](const support::scratch_directory& f) {
         f.write("cave.in", "3");
         fs::remove(f / "cave.out");
         fs::create_directory(f / "cave.out");
       },
       "cannot create cave.out"},
      {"disk full",
       [](const support::scratch_directory& f) {
         f.write("cave.in", "20");
         fs::remove(f / "cave.out");
         fs::create_symlink("/dev/full", f / "cave.out");
       },
       "cannot write cave.out: No space left on device"},
  };
  for (const auto& c : cases) {
    const support::scratch_directory folder("grotto-test");
    folder.write("cave.out", "5\n1 2 -1 3 1\n");
    c.set_up(folder);
    const GrottoRun run = run_grotto(folder);
    EXPECT_NE(run.exit_code, 0) << c.what;
    EXPECT_EQ(run.error_text.rfind("grotto: ", 0), 0u) << c.what << ": " << run.error_text;
    EXPECT_NE(run.error_text.find(c.message_part), std::string::npos)
        << c.what << ": " << run.error_text;
    if (fs::is_regular_file(folder / "cave.out")) {
      EXPECT_EQ(folder.read("cave.out"), "") << c.what;
    }
  }
}

// A write that returns 0 wrote nothing: it is a failed write, not one to retry for ever.
TEST(GrottoFailure, WriteThatMakesNoProgressIsAFailedWrite) {
  const support::scratch_directory folder("grotto-test");
  folder.write("cave.in", "3");
  RunConditions conditions;
  conditions.writes_make_no_progress = true;
  const GrottoRun run = run_grotto(folder, conditions);
  EXPECT_EQ(run.exit_code, 1);
  EXPECT_EQ(run.error_text, "grotto: cannot write cave.out: Input/output error\n");
}

constexpr rlim_t kKiB = 1024;
constexpr rlim_t kMiB = 1024 * kKiB;

RunConditions limits(std::optional<rlim_t> stack, std::optional<rlim_t> address_space) {
  RunConditions conditions;
  conditions.stack_limit = stack;
  conditions.address_space_limit = address_space;
  return conditions;
}

// Judges run solutions under limits; the answer must not depend on them. Each run
// starts with an older answer in cave.out, which must be replaced.
void expect_same_answers(const RunConditions& conditions, const char* what) {
  const support::scratch_directory folder("grotto-test");
  for (const char* n : {"3", "20", "21"}) {
    const std::string expected = solve(folder, n);
    folder.write("cave.out", "1\n1\n");
    EXPECT_EQ(solve(folder, n, conditions), expected) << "n = " << n << " under " << what;
  }
}

// The step table takes 5.6 MB of stack, more than a small stack limit allows the main
// thread.
TEST(GrottoLimits, SmallStackLimitGivesTheSameAnswer) {
  expect_same_answers(limits(64 * kKiB, {}), "a 64 KiB stack limit");
}

TEST(GrottoLimits, SmallAddressSpaceGivesTheSameAnswer) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "a sanitizer reserves terabytes of address space for its shadow memory, so no "
                  "program built with it runs under an address-space limit";
#endif
  // 16 MiB holds the program and the table's stack; 6 MiB holds the program but not the
  // table, which it then does without.
  expect_same_answers(limits({}, 16 * kMiB), "a 16 MiB address-space limit");
  expect_same_answers(limits({}, 6 * kMiB), "a 6 MiB address-space limit");
  expect_same_answers(limits(64 * kKiB, 6 * kMiB),
                      "a 64 KiB stack and a 6 MiB address-space limit");
}

}  // namespace
