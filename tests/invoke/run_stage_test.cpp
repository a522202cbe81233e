// Where a run stands on its way to its end, step by step. Without a tracee
// and without a box the end kills nothing, so its stages are seen alone.

#include <gtest/gtest.h>
#include <signal.h>

#include <initializer_list>

#include "invoke/run_end.h"
#include "invoke/tracees.h"

namespace supervision {
namespace {

enum class step { ask, end, last_exit, nothing_left, program_exits, program_killed };

void take(run_end& end, step each) {
  switch (each) {
    case step::ask:
      return end.ask();
    case step::end:
      return end.end();
    case step::last_exit:
      return end.last_process_exited();
    case step::nothing_left:
      return end.nothing_left();
    case step::program_exits:
      return end.program_reaped({.what = platform::tracee_change::kind::ended, .exit_code = 4});
    case step::program_killed:
      return end.program_reaped({.what = platform::tracee_change::kind::ended, .signal = SIGKILL});
  }
}

TEST(RunStage, FollowsTheRunToItsEnd) {
  const struct {
    const char* name;
    std::initializer_list<step> steps;
    run_stage stage;
    bool asked;  // no callback from then on
    bool killed;
    bool program_reaped;
  } cases[] = {
      {"exits_by_itself",
       {step::program_exits, step::last_exit},
       run_stage::ended_by_itself,
       false,
       false,
       true},
      {"a_limit_ends_it",
       {step::ask, step::end, step::program_killed, step::last_exit, step::nothing_left},
       run_stage::ended,
       true,
       true,
       true},
      // Killed, it is over only once the wait finds nothing left.
      {"ending_outlives_the_last_exit",
       {step::ask, step::end, step::program_killed, step::last_exit},
       run_stage::ending,
       true,
       true,
       true},
      // A crash at the last death: nothing is left to kill.
      {"asked_at_the_last_exit",
       {step::ask, step::program_exits, step::last_exit},
       run_stage::ended,
       true,
       false,
       true},
      // A limit found by the pass after the last exit: no callback then.
      {"asked_after_the_last_exit",
       {step::program_exits, step::last_exit, step::ask},
       run_stage::ended,
       true,
       false,
       true},
      {"exited_by_itself_as_it_was_ended",
       {step::ask, step::program_exits, step::end, step::last_exit, step::nothing_left},
       run_stage::ended,
       true,
       false,
       true},
      {"lost", {step::nothing_left}, run_stage::ended_by_itself, false, false, false},
      {"lost_after_a_kill",
       {step::ask, step::end, step::nothing_left},
       run_stage::ended,
       true,
       true,
       false},
      {"asked_again_while_ending",
       {step::ask, step::end, step::ask},
       run_stage::ending,
       true,
       true,
       false},
  };
  for (const auto& c : cases) {
    tracee_table tracees;
    run_end end(tracees, nullptr);
    for (const step each : c.steps) take(end, each);
    EXPECT_EQ(end.stage(), c.stage) << c.name;
    EXPECT_EQ(end.asked(), c.asked) << c.name;
    const program_ending program = end.program(false);
    EXPECT_EQ(program.killed, c.killed) << c.name;
    EXPECT_EQ(program.reaped, c.program_reaped) << c.name;
  }
}

TEST(RunStage, AnIdReapedBeforeItsCreatorsEventIsKnownOnce) {
  tracee_table tracees;
  run_end end(tracees, nullptr);
  end.reaped(101);
  end.reaped(102);
  EXPECT_TRUE(end.reaped_before_announced(101));
  EXPECT_FALSE(end.reaped_before_announced(101));  // the next with that id is new
  EXPECT_FALSE(end.reaped_before_announced(103));
  for (pid_t tid = 1000; tid < 1064; ++tid) end.reaped(tid);  // 102 is forgotten by now
  EXPECT_FALSE(end.reaped_before_announced(102));
  EXPECT_TRUE(end.reaped_before_announced(1063));
}

}  // namespace
}  // namespace supervision
