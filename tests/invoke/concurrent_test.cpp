/*
 * Overlaps runs from several threads of one process and checks that each record holds its own
 * program's outcome. Each record is written by one thread, and the checks read it only after the
 * joins.
 */
#include <gtest/gtest.h>

#include <thread>

#include "run_helpers.h"

namespace invoke_test {
namespace {

// Two calls at once, each on its own thread, never take each other's events:
// each sees its own program's end, with its own outcome.
TEST(Concurrent, TwoRunsOnTwoThreadsKeepTheirOwnEvents) {
  for (int round = 0; round < 3; ++round) {
    run_record spinner, forker, crasher;
    std::thread first([&] {
      invoke_params params = no_limits();
      params.time_limit = 300;
      spinner = run(fixture("spin"), params);
    });
    std::thread second([&] {
      invoke_params params = no_limits();
      // Without this flag the forked child would itself end the run as a security violation, which
      // would hide a mix-up of events between the threads.
      params.flags = INVOKE_ALLOW_CHILDREN;
      forker = run(fixture("forker") + " once 50", params);
      crasher = run(fixture("crash") + " div0", no_limits());
    });
    const run_record sleeper = run(fixture("threads") + " 300", no_limits());
    first.join();
    second.join();
    EXPECT_EQ(spinner.result.outcome, INVOKE_TIME_LIMIT);
    EXPECT_EQ(forker.result.outcome, INVOKE_OK);
    EXPECT_EQ(crasher.result.outcome, INVOKE_CRASH);
    // The code for an integer division by zero, which corresponds to SIGFPE.
    EXPECT_EQ(crasher.result.exception_code, 0xC0000094u);
    EXPECT_EQ(sleeper.result.outcome, INVOKE_OK);
    EXPECT_EQ(sleeper.result.exit_code, 0u);
  }
}

TEST(Concurrent, AStoppedRunDoesNotStopTheOther) {
  run_record stopped, untouched;
  std::thread first([&] {
    // Returning 1 asks for this run to be stopped, hence its terminated of 1; the other run passes
    // no callback and must reach its own end.
    stopped = run(fixture("sleeper"), no_limits(), [](invoke_status*) { return invoke_bool{1}; });
  });
  untouched = run(fixture("sleeper") + " 300", no_limits());
  first.join();
  EXPECT_EQ(stopped.result.terminated, 1);
  EXPECT_EQ(untouched.result.terminated, 0);
  EXPECT_EQ(untouched.result.outcome, INVOKE_OK);
}

}  // namespace
}  // namespace invoke_test
