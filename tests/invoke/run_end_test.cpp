// The end of a run ends every process of it: a limit, a crash or the
// caller's stop ends the program and every further process, and with further
// processes allowed the time limit counts the CPU time of them all. A run in
// which nothing asks for its end still waits for its last process.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <string>

#include "process_census.h"
#include "run_helpers.h"
#include "run_on_host.h"

namespace invoke_test {
namespace {

using support::processes_left_with_argument;
using support::unique_token;

// The wall-clock limit of the callback below, in ms: solo's, in small.
std::atomic<std::uint32_t> wall_limit_ms{0};

invoke_bool stop_at_wall_limit(invoke_status* status) {
  return status->wall_time >= wall_limit_ms.load() ? 1 : 0;
}

// With the fixtures' folder shown: the shells below name fixtures in their
// scripts.
invoke_params children_allowed() {
  invoke_params params = no_limits();
  params.flags = INVOKE_ALLOW_CHILDREN;
  return with_fixtures_shown(params);
}

std::string in_shell(const std::string& command) { return "sh -c '" + command + "\ntrue'"; }

// A bound on a run's wall time that shows it ended at its limit or stop, not
// when its processes would have (never, or after 1000 s): far above what a
// slow, loaded or emulated machine takes.
constexpr std::uint32_t ended_long_before_ms = 60000;

// Each run in its box, and where the box is refused.
class RunEnd : public BoxedOrRefused {};

INSTANTIATE_TEST_SUITE_P(BoxedOrRefused, RunEnd, testing::Bool(),
                         [](const testing::TestParamInfo<bool>& info) {
                           return info.param ? "boxed" : "refused";
                         });

TEST_P(RunEnd, TheTimeLimitCountsAFurtherProcessAndEndsIt) {
  const std::string token = unique_token("spin");
  invoke_params params = children_allowed();
  params.time_limit = 500;
  const run_record record = run(in_shell(fixture("spin -1 " + token)), params);
  EXPECT_EQ(record.result.outcome, INVOKE_TIME_LIMIT);
  EXPECT_EQ(record.result.terminated, 1);
  EXPECT_GT(record.result.cpu_time, 500u);
  EXPECT_LT(record.result.wall_time, ended_long_before_ms);
  EXPECT_EQ(processes_left_with_argument(token), 0);
}

TEST_P(RunEnd, AFurtherProcessThatEndsWithinTheLimitCountsToo) {
  invoke_params params = children_allowed();
  params.time_limit = 400;
  const run_record record = run(in_shell(fixture("spin 700")), params);
  EXPECT_EQ(record.result.outcome, INVOKE_TIME_LIMIT);
  EXPECT_GT(record.result.cpu_time, 400u);
}

// Each further process is reaped before the next one starts: what it used
// stays counted.
TEST_P(RunEnd, TheTimeOfEndedProcessesStaysCounted) {
  invoke_params params = children_allowed();
  params.time_limit = 500;
  const std::string spin = fixture("spin 200");
  const run_record record = run(in_shell(spin + "; " + spin + "; " + spin + "; " + spin), params);
  EXPECT_EQ(record.result.outcome, INVOKE_TIME_LIMIT);
  EXPECT_GT(record.result.cpu_time, 500u);
}

TEST_P(RunEnd, TheTotalOfAPassingRunIsItsProcessesTime) {
  invoke_params params = children_allowed();
  params.time_limit = 2000;
  const run_record record = run(fixture("forker busy_child 300"), params);
  EXPECT_EQ(record.result.outcome, INVOKE_OK);
  EXPECT_EQ(record.result.terminated, 0);
  EXPECT_GE(record.result.cpu_time, 300u);
  EXPECT_LT(record.result.cpu_time, 1000u);
}

TEST_P(RunEnd, TheCallersStopEndsAFurtherProcessThatWaits) {
  const std::string token = unique_token("sleeper");
  wall_limit_ms = 500;
  const run_record record =
      run(in_shell(fixture("sleeper 1000000 " + token)), children_allowed(), stop_at_wall_limit);
  EXPECT_EQ(record.result.outcome, INVOKE_OK);
  EXPECT_EQ(record.result.terminated, 1);
  EXPECT_GE(record.result.wall_time, 500u);
  EXPECT_LT(record.result.wall_time, ended_long_before_ms);
  EXPECT_EQ(processes_left_with_argument(token), 0);
}

// The program ends by itself at once; its child would sleep on. The stop
// ends the child; the program keeps its own end.
TEST_P(RunEnd, TheCallersStopEndsAProcessThatOutlivedTheProgram) {
  const std::string token = unique_token("orphan");
  wall_limit_ms = 500;
  const run_record record =
      run(fixture("forker orphan 1000000 " + token), children_allowed(), stop_at_wall_limit);
  EXPECT_EQ(record.result.outcome, INVOKE_OK);
  EXPECT_EQ(record.result.terminated, 0);
  EXPECT_EQ(record.result.exit_code, 0u);
  EXPECT_GE(record.result.wall_time, 500u);
  EXPECT_LT(record.result.wall_time, ended_long_before_ms);
  EXPECT_EQ(processes_left_with_argument(token), 0);
}

TEST_P(RunEnd, ATimeLimitEndsAProcessThatOutlivedTheProgram) {
  const std::string token = unique_token("orphan");
  invoke_params params = children_allowed();
  // Past what the program's own start costs on an emulated processor.
  params.time_limit = 1500;
  // The program ends at once; its child computes on, far past the limit,
  // from the program's end on.
  const run_record record = run(fixture("forker orphan_spin " + token), params);
  EXPECT_EQ(record.result.outcome, INVOKE_TIME_LIMIT);
  EXPECT_EQ(record.result.terminated, 0);
  EXPECT_LT(record.result.wall_time, ended_long_before_ms);
  EXPECT_EQ(processes_left_with_argument(token), 0);
}

TEST_P(RunEnd, ACrashEndsTheFurtherProcesses) {
  const std::string token = unique_token("sleeper");
  const run_record record = run(
      "sh -c '" + fixture("sleeper 1000000 " + token) + " & kill -SEGV $$'", children_allowed());
  EXPECT_EQ(record.result.outcome, INVOKE_CRASH);
  EXPECT_EQ(record.result.exception_code, INVOKE_SIGNAL_CODE(SIGSEGV));
  EXPECT_LT(record.result.wall_time, ended_long_before_ms);
  EXPECT_EQ(processes_left_with_argument(token), 0);
}

// Ending the whole run stays conservative: nothing asks for the end, so
// the run lasts until its last process has ended, as before.
TEST_P(RunEnd, WithoutALimitOrAStopTheRunWaitsForItsLastProcess) {
  const run_record record = run(fixture("forker orphan 600"), children_allowed());
  EXPECT_EQ(record.result.outcome, INVOKE_OK);
  EXPECT_EQ(record.result.terminated, 0);
  EXPECT_GE(record.result.wall_time, 600u);
}

TEST_P(RunEnd, AForkLoopEndsAtItsTimeLimitAndLeavesNothing) {
  const std::string token = unique_token("loop");
  invoke_params params = children_allowed();
  params.time_limit = 300;
  const run_record record = run(fixture("forker loop 0 " + token), params);
  EXPECT_EQ(record.result.outcome, INVOKE_TIME_LIMIT);
  EXPECT_EQ(record.result.terminated, 1);
  EXPECT_EQ(processes_left_with_argument(token), 0);
}

// A process forked just as the run is ended: the kill of its creator,
// stopped at its fork's event, takes that event with it, so the child is
// known only by its own first stop, and a loaded machine may report the
// creator's end first. Forced here: the program sleeps, then forks; the
// callback, which runs on the supervising thread, waits until the fork stops
// at its event (unseen while the callback runs), kills the program there and
// asks for the stop; from then on every wait of the supervisor lets the
// program's next change be ready first (the wait looks at its own children,
// the program, before its other tracees). Without a box nothing else ends
// the child, which must not outlive the run as a stopped tracee. (In a box
// the program is no child of this process, and the stop comes at once.)
std::string late_forker_token;
std::atomic<pid_t> program_first{0};  // the program, whose changes come first
std::atomic<int> forced_waits{0};

invoke_bool kill_the_program_at_its_fork(invoke_status* status) {
  if (status->wall_time < 100) return 0;  // asleep, well before its fork
  for (const pid_t pid : support::processes_holding(late_forker_token)) {
    if (support::state_of(pid).parent != getpid()) continue;
    for (int waited = 0; waited < 10'000 && support::state_of(pid).state != 't'; ++waited) {
      usleep(1000);
    }
    kill(pid, SIGKILL);
    program_first = pid;
  }
  return 1;
}

TEST_P(RunEnd, AProcessForkedAsTheRunIsEndedDoesNotOutliveIt) {
  late_forker_token = unique_token("late");
  forced_waits = 0;
  const run_record record = run(fixture("forker after 300 " + late_forker_token),
                                children_allowed(), kill_the_program_at_its_fork);
  program_first = 0;
  EXPECT_EQ(record.result.outcome, INVOKE_OK) << record.text;
  EXPECT_EQ(record.result.terminated, 1);
  EXPECT_EQ(processes_left_with_argument(late_forker_token), 0);
  support::kill_processes_with_argument(late_forker_token);
  if (!GetParam()) {
    EXPECT_GT(forced_waits.load(), 0) << "the supervisor's waits no longer pass through wait4: "
                                         "the order is not forced";
  }
}

}  // namespace
}  // namespace invoke_test

// The C library's wait4, in this test program, with the order of the test
// above: while `program_first` is set, the program's next change (its exit
// stop, then its end) is let be ready before the wait (looked at, and left
// there to be taken). The engine's objects, linked in here, call this one.
extern "C" pid_t wait4(pid_t pid, int* status, int options, struct rusage* usage) noexcept {
  if (const pid_t first = invoke_test::program_first.load(); first != 0) {
    ++invoke_test::forced_waits;
    for (int waited = 0; waited < 5000; ++waited) {
      siginfo_t info{};
      const int ready = waitid(P_PID, static_cast<id_t>(first), &info,
                               WEXITED | WSTOPPED | WNOHANG | WNOWAIT | __WALL | __WNOTHREAD);
      if (ready != 0 || info.si_pid != 0) break;  // ready, or gone
      usleep(1000);
    }
  }
  return static_cast<pid_t>(syscall(SYS_wait4, pid, status, options, usage));
}
