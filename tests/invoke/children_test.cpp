#include <gtest/gtest.h>

#include "process_census.h"
#include "run_helpers.h"

namespace invoke_test {
namespace {

TEST(Children, AFurtherProcessIsAViolationWithoutAllowChildren) {
  for (const char* kind : {"once", "loop"}) {
    const run_record record = run(fixture("forker") + " " + kind + " 60000", no_limits());
    EXPECT_EQ(record.result.outcome, INVOKE_SECURITY_VIOLATION) << kind;
    EXPECT_EQ(record.text, "Child process created");
    EXPECT_EQ(record.result.terminated, 1);
    EXPECT_EQ(record.result.exit_code, 0u);
  }
}

// A thread may stop, run and end before its creator's event is taken: it is
// still a thread, never a further process. The order is rare (seen in about
// one run of 2,000 threads in 50), so this catches its loss only at times.
TEST(Children, ThreadsThatEndBeforeTheirCreatorsEventAreNoFurtherProcesses) {
  for (int round = 0; round < 10; ++round) {
    const run_record record = run(fixture("threads") + " 2000", no_limits());
    ASSERT_EQ(record.result.outcome, INVOKE_OK) << "round " << round << ": " << record.text;
  }
}

// Past a few tracees the supervisor waits by id for the changes it expects
// (first stops, a looping creator, the oldest thread's end) and looks at
// every tracee only now and then: hundreds of threads that live at once and
// then end together are all still seen, as threads of the program.
TEST(Children, ManyThreadsAliveAtOnceAreThreadsAndAllEnd) {
  const run_record record = run(fixture("threads") + " together 500", no_limits());
  EXPECT_EQ(record.result.outcome, INVOKE_OK) << record.text;
  EXPECT_EQ(record.result.exit_code, 0u);
  EXPECT_EQ(record.result.terminated, 0);
}

TEST(Children, TheViolationTextIsStatic) {
  invoke_params params = no_limits();
  invoke_result first{}, second{};
  invoke((fixture("forker") + " once").c_str(), nullptr, &params, &first, nullptr);
  invoke((fixture("forker") + " once").c_str(), nullptr, &params, &second, nullptr);
  ASSERT_TRUE(is_static_child_text(first.text));
  EXPECT_EQ(first.text, second.text);
}

TEST(Children, AllowedChildrenRunToTheirEnd) {
  invoke_params params = no_limits();
  params.flags = INVOKE_ALLOW_CHILDREN;
  const run_record record = run(fixture("forker") + " once 100", params);
  EXPECT_EQ(record.result.outcome, INVOKE_OK);
  EXPECT_EQ(record.result.exit_code, 0u);
  EXPECT_FALSE(record.has_text);
}

TEST(Children, TheRunLastsUntilTheLastProcessEnds) {
  invoke_params params = no_limits();
  params.flags = INVOKE_ALLOW_CHILDREN;
  // The program ends at once; its child sleeps 600 ms.
  const run_record record = run(fixture("forker") + " orphan 600", params);
  EXPECT_EQ(record.result.outcome, INVOKE_OK);
  EXPECT_EQ(record.result.terminated, 0);
  EXPECT_GE(record.result.wall_time, 600u);
}

// The time limit covers every process of the run, not the program's own time
// alone (see run_end_test.cpp): a child that computes 600 ms while the
// program waits for it computing nothing (the program's own start and fork
// take about 1 ms, and 110 ms on an emulated processor), and a fork loop.
TEST(Children, TheTimeLimitEndsARunWhoseFurtherProcessesSpendIt) {
  for (const char* program : {"busy_child 600", "loop"}) {
    invoke_params params = no_limits();
    params.flags = INVOKE_ALLOW_CHILDREN;
    params.time_limit = 300;
    const run_record record = run(fixture("forker") + " " + program, params);
    EXPECT_EQ(record.result.outcome, INVOKE_TIME_LIMIT) << program;
    EXPECT_EQ(record.result.terminated, 1) << program;
    EXPECT_GT(record.result.cpu_time, 300u) << program;
  }
}

// With further processes allowed and no bound given, the run holds at most
// the default number at a time, the program included: one more is the
// violation, which ends every process of the run. A bound of 0 given with its
// flag is none.
TEST(Children, WithoutABoundGivenTheDefaultBoundHolds) {
  const std::string token = support::unique_token("forker");
  const std::uint32_t children = INVOKE_DEFAULT_PROCESS_LIMIT - 1;
  const struct {
    std::string program;
    std::uint32_t flags;
    int outcome;
  } cases[] = {
      {"together " + std::to_string(children), INVOKE_ALLOW_CHILDREN, INVOKE_OK},
      {"together " + std::to_string(children + 1), INVOKE_ALLOW_CHILDREN,
       INVOKE_SECURITY_VIOLATION},
      {"many 1000 60000 " + token, INVOKE_ALLOW_CHILDREN, INVOKE_SECURITY_VIOLATION},
      {"together 100", INVOKE_ALLOW_CHILDREN | INVOKE_PROCESS_LIMIT, INVOKE_OK},
  };
  for (const auto& c : cases) {
    invoke_params params = no_limits();
    params.flags = c.flags;
    params.process_limit = 0;
    const run_record record = run(fixture("forker") + " " + c.program, params);
    EXPECT_EQ(record.result.outcome, c.outcome) << c.program << ": " << record.text;
    if (c.outcome == INVOKE_OK) {
      EXPECT_EQ(record.result.exit_code, 0u) << c.program;
    } else {
      EXPECT_EQ(record.text, INVOKE_CHILD_PROCESS_TEXT) << c.program;
    }
  }
  EXPECT_EQ(support::processes_left_with_argument(token), 0) << "a sleeping child outlived its run";
}

}  // namespace
}  // namespace invoke_test
