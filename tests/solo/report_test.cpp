// solo's report and meta file, on their own: the exact text for each fate.
#include "solo/report.h"

#include <gtest/gtest.h>

#include <csignal>
#include <string>

#include "solo/fate.h"
#include "solo/options.h"

namespace {

using solo::fate;

solo::options limits() {
  solo::options settings;
  settings.time_limit = 2000;
  settings.wall_limit = 3000;
  settings.memory_limit = 268435456;
  settings.idleness_limit = 1000;
  settings.output_limit = 10240;
  return settings;
}

invoke_result measured(std::int32_t outcome) {
  invoke_result result{};
  result.outcome = outcome;
  result.cpu_time = 1234;
  result.wall_time = 1500;
  result.peak_memory = 3145728;
  return result;
}

invoke_result crashed(std::uint32_t exception_code) {
  invoke_result result = measured(INVOKE_CRASH);
  result.exception_code = exception_code;
  return result;
}

invoke_result exited(std::uint32_t exit_code) {
  invoke_result result = measured(INVOKE_OK);
  result.exit_code = exit_code;
  return result;
}

char child_text[] = "Child process created";

invoke_result forked() {
  invoke_result result = measured(INVOKE_SECURITY_VIOLATION);
  result.text = child_text;
  return result;
}

std::string report_of(fate what, const invoke_result& result, const solo::options& settings,
                      bool reproducing) {
  testing::internal::CaptureStdout();
  solo::print_report(what, result, settings, reproducing);
  return testing::internal::GetCapturedStdout();
}

const std::string figures =
    "  time consumed: 1.23 of 2.00 sec\n"
    "  time passed:   1.50 of 3.00 sec\n"
    "  peak memory:   3145728 of 268435456 bytes\n";

TEST(SoloReport, TellsEachFateWithTheFiguresAndTheReproduction) {
  char start_text[] = "cannot open in\nput: No such file or directory";
  invoke_result unopened = measured(INVOKE_FAILED);
  unopened.text = start_text;
  const struct {
    fate what;
    invoke_result result;
    std::string head;       // the lines before the figures
    std::string simulated;  // the line that announces the reproduction
  } cases[] = {
      {fate::ok, measured(INVOKE_OK), "Program successfully terminated\n  exit code:     0\n", ""},
      {fate::nonzero, exited(7), "Program successfully terminated\n  exit code:     7\n", ""},
      {fate::time_limit, measured(INVOKE_TIME_LIMIT),
       "Time limit exceeded\nProgram failed to terminate within 2.00 sec\n",
       "Simulating time limit\n"},
      {fate::wall_limit, measured(INVOKE_OK),
       "Wall-clock limit exceeded\n"
       "Program failed to terminate within 3.00 sec of wall-clock time\n",
       "Simulating wall-clock limit\n"},
      {fate::memory_limit, measured(INVOKE_MEMORY_LIMIT),
       "Memory limit exceeded\nProgram tried to allocate more than 268435456 bytes\n",
       "Simulating memory limit\n"},
      {fate::idleness_limit, measured(INVOKE_IDLENESS_LIMIT),
       "Idleness limit exceeded\nProgram utilized less than 5.00% of processor time for more "
       "than 1.00 sec\n",
       "Simulating idleness limit\n"},
      {fate::output_limit, crashed(INVOKE_SIGNAL_CODE(SIGXFSZ)),
       "Output limit exceeded\nProgram tried to write more than 10240 bytes into a file\n",
       "Throwing exception down\n"},
      {fate::crash, crashed(0xC0000005u), "Crash\n  EXCEPTION_ACCESS_VIOLATION (SIGSEGV)\n",
       "Throwing exception down\n"},
      {fate::child_process, forked(), "Security violation: Child process created\n", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.head);
    EXPECT_EQ(report_of(c.what, c.result, limits(), false), c.head + figures);
    EXPECT_EQ(report_of(c.what, c.result, limits(), true), c.head + figures + c.simulated);
  }
  // A failure has no figures, and its text stays on one line.
  EXPECT_EQ(report_of(fate::failed, unopened, limits(), true),
            "Invocation failed: cannot open in\\nput: No such file or directory\n");
  EXPECT_EQ(report_of(fate::failed, measured(INVOKE_FAILED), limits(), false),
            "Invocation failed: no reason given\n");
}

TEST(SoloReport, NamesNoLimitThatWasNotGiven) {
  EXPECT_EQ(report_of(fate::ok, exited(0), solo::options{}, false),
            "Program successfully terminated\n"
            "  exit code:     0\n"
            "  time consumed: 1.23 sec\n"
            "  time passed:   1.50 sec\n"
            "  peak memory:   3145728 bytes\n");
}

TEST(SoloMeta, HoldsTheVerdictTheFiguresAndWhatEachFateAdds) {
  const std::string measures =
      "cpu-ms: 1234\nuser-ms: 0\nsystem-ms: 0\nwall-ms: 1500\npeak-bytes: 3145728\n";
  const struct {
    fate what;
    invoke_result result;
    std::string head;
  } cases[] = {
      {fate::ok, measured(INVOKE_OK), "verdict: ok\nexit-code: 0\n"},
      {fate::nonzero, exited(7), "verdict: nonzero\nexit-code: 7\n"},
      {fate::time_limit, measured(INVOKE_TIME_LIMIT), "verdict: time-limit\n"},
      {fate::wall_limit, measured(INVOKE_OK), "verdict: wall-limit\n"},
      {fate::memory_limit, measured(INVOKE_MEMORY_LIMIT), "verdict: memory-limit\n"},
      {fate::idleness_limit, measured(INVOKE_IDLENESS_LIMIT), "verdict: idleness-limit\n"},
      {fate::crash, crashed(0xC0000005u),
       "verdict: crash\nsignal: 11\nsignal-name: SIGSEGV\nexception: EXCEPTION_ACCESS_VIOLATION\n"
       "exception-code: 0xc0000005\n"},
      {fate::crash, crashed(INVOKE_SIGNAL_CODE(SIGABRT)),
       "verdict: crash\nsignal: 6\nsignal-name: SIGABRT\nexception: SIGABRT\nexception-code: "
       "0xe0510006\n"},
      {fate::crash, crashed(0xE06D7363u),
       "verdict: crash\nexception: Unknown exception: e06d7363\nexception-code: 0xe06d7363\n"},
      {fate::output_limit, crashed(INVOKE_SIGNAL_CODE(SIGXFSZ)),
       "verdict: output-limit\nsignal: 25\nsignal-name: SIGXFSZ\nexception: SIGXFSZ\n"
       "exception-code: 0xe0510019\n"},
      // Found by the file's length after a normal end: no signal to name.
      {fate::output_limit, measured(INVOKE_OK), "verdict: output-limit\n"},
      {fate::failed, measured(INVOKE_FAILED), "verdict: failed\n"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(solo::meta_text(c.what, c.result), c.head + measures) << c.head;
  }
  EXPECT_EQ(solo::meta_text(fate::child_process, forked()),
            "verdict: child-process\n" + measures + "text: Child process created\n");
}

}  // namespace
