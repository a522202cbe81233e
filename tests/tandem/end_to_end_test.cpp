// Runs build/bin/tandem on small fixture programs and checks its lines, its
// exit status or fatal signal, and what it does after a limit.
#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "built_programs.h"
#include "sanitizer.h"
#include "tandem_process.h"

namespace {

using namespace std::chrono_literals;
using testing::ElementsAreArray;
using testing::Eq;
using testing::Matcher;
using testing::MatchesRegex;
using testing::UnorderedElementsAreArray;

using line_matchers = std::vector<Matcher<const std::string&>>;

const std::string waiting_line = "User program terminated, wating for jury program";
const std::string jury_failed_line =
    "Jury program terminated with non-zero code, terminating user program";
const std::string jury_stopped_line =
    "User program terminated more than 2 seconds ago, terminating jury program";

// The four lines of every run, whose order between the threads is open.
std::vector<std::string> progress_lines(const std::string& jury, const std::string& user,
                                        unsigned jury_exit_code) {
  return {"Running user program \"" + user + "\"", "Running jury program \"" + jury + "\"",
          "Jury program terminated, exit code " + std::to_string(jury_exit_code), waiting_line};
}

line_matchers success_report(unsigned exit_code, const std::string& time_of,
                             const std::string& memory_of) {
  return {Eq("User program successfully terminated"),
          Eq("  exit code:     " + std::to_string(exit_code)),
          MatchesRegex("  time consumed: [0-9]+\\.[0-9]{2}" + time_of + " sec"),
          MatchesRegex("  time passed:   [0-9]+\\.[0-9]{2} sec"),
          MatchesRegex("  peak memory:   [0-9]+" + memory_of + " bytes")};
}

line_matchers exact(const std::vector<std::string>& lines) {
  return line_matchers(lines.begin(), lines.end());
}

// The progress lines in any order, then the report in its order.
void expect_lines(const std::vector<std::string>& lines, const std::vector<std::string>& progress,
                  const line_matchers& report) {
  ASSERT_EQ(lines.size(), progress.size() + report.size()) << testing::PrintToString(lines);
  const std::vector<std::string> head(lines.begin(), lines.begin() + progress.size());
  const std::vector<std::string> tail(lines.begin() + progress.size(), lines.end());
  EXPECT_THAT(head, UnorderedElementsAreArray(progress));
  EXPECT_THAT(tail, ElementsAreArray(report));
}

std::ptrdiff_t index_of(const std::vector<std::string>& lines, const std::string& line) {
  return std::find(lines.begin(), lines.end(), line) - lines.begin();
}

void expect_exit(int status, int code) {
  ASSERT_TRUE(WIFEXITED(status)) << "wait status " << status;
  EXPECT_EQ(WEXITSTATUS(status), code);
}

using support::running_under_sanitizer;

// A jury that ends at once with exit code 0 and so stops nothing.
const std::string quiet_jury = fixture("jury_exit_after 0 0");

TEST(Tandem, PassesTheUserExitCodeOn) {
  const std::string user = fixture("exit_with 7");
  const tandem_run run = run_tandem({"2s", "268435456", quiet_jury, user});
  expect_lines(run.lines, progress_lines(quiet_jury, user, 0),
               success_report(7, " of 2\\.00", " of 268435456"));
  expect_exit(run.status, 7);
  EXPECT_EQ(run.error_output, "");
}

TEST(Tandem, PlaysTheGuessingGameThroughThePipes) {
  const std::string jury = support::command_word(support::built_program("guess-jury")) + " 777777";
  const std::string user = support::command_word(support::built_program("guess-solution"));
  const tandem_run run = run_tandem({"0", "0", jury, user});
  expect_lines(run.lines, progress_lines(jury, user, 0), success_report(0, "", ""));
  expect_exit(run.status, 0);
}

TEST(Tandem, StopsTheUserProgramWhenTheJuryFails) {
  struct failure_case {
    std::string jury;
    std::string jury_line;
  };
  const std::vector<failure_case> cases = {
      {fixture("jury_exit_after 200 3"), "Jury program terminated, exit code 3"},
      // A jury that handles its own fault is not a crash: its exit code counts.
      {fixture("catch_segv 3"), "Jury program terminated, exit code 3"},
      {fixture("crash segv"), "Jury program failed: Crash, EXCEPTION_ACCESS_VIOLATION"},
      {fixture("crash abort"), "Jury program failed: Crash, SIGABRT"},
      {fixture("forker once"), "Jury program failed: Security violation: Child process created"},
      {"/nonexistent/jury", "Jury program failed: Security violation: No such file or directory"},
  };
  const std::string user = fixture("sleeper");
  for (const failure_case& failure : cases) {
    SCOPED_TRACE(failure.jury);
    const tandem_run run = run_tandem({"0", "0", failure.jury, user});
    const std::vector<std::string> progress = {"Running user program \"" + user + "\"",
                                               "Running jury program \"" + failure.jury + "\"",
                                               failure.jury_line, jury_failed_line, waiting_line};
    expect_lines(run.lines, progress, success_report(0, "", ""));
    EXPECT_LT(index_of(run.lines, failure.jury_line), index_of(run.lines, jury_failed_line));
    EXPECT_LT(index_of(run.lines, jury_failed_line), index_of(run.lines, waiting_line));
    expect_exit(run.status, 0);
    // Long before the user program's idleness limit (10 s).
    EXPECT_LT(run.elapsed, 8s);
  }
}

TEST(Tandem, EndsAtOnceWhenAPartnerThatReadsToTheEndIsLeftWithout) {
  // The jury reads until the end of its input: it sees that end as soon as
  // the user program has ended, so the fate comes without the jury's grace.
  const std::string reading_jury = fixture("read_to_end");
  const std::string crashing_user = fixture("crash segv");
  const tandem_run crashed = run_tandem({"2s", "0", reading_jury, crashing_user});
  expect_lines(crashed.lines, progress_lines(reading_jury, crashing_user, 0),
               exact({"Crash", "  EXCEPTION_ACCESS_VIOLATION", "Throwing exception down"}));
  ASSERT_TRUE(WIFSIGNALED(crashed.status)) << "wait status " << crashed.status;
  EXPECT_EQ(WTERMSIG(crashed.status), SIGSEGV);

  const std::string ending_user = fixture("exit_with 7");
  const tandem_run ended = run_tandem({"2s", "0", reading_jury, ending_user});
  expect_lines(ended.lines, progress_lines(reading_jury, ending_user, 0),
               success_report(7, " of 2\\.00", ""));
  expect_exit(ended.status, 7);

  // And the other way round: a user program that reads to the end is not left
  // waiting for its idleness limit once the jury has ended.
  const std::string reading_user = fixture("read_to_end 5");
  const tandem_run left = run_tandem({"2s", "0", quiet_jury, reading_user});
  expect_lines(left.lines, progress_lines(quiet_jury, reading_user, 0),
               success_report(5, " of 2\\.00", ""));
  expect_exit(left.status, 5);
}

TEST(Tandem, GivesEachProgramOnlyItsStandardDescriptors) {
  // A descriptor that tandem inherits from its caller without close-on-exec,
  // as an outer judge may leave one.
  const int inherited = ::open("/dev/null", O_RDONLY);
  ASSERT_GE(inherited, 3);
  const std::string counting = fixture("count_fds");
  const tandem_run run = run_tandem({"2s", "0", counting, counting});
  ::close(inherited);
  // Each exit code is the number of descriptors above 2.
  expect_lines(run.lines, progress_lines(counting, counting, 0),
               success_report(0, " of 2\\.00", ""));
  expect_exit(run.status, 0);
}

TEST(Tandem, KeepsItsVerdictWhenItsOutputIsClosed) {
  // As in `tandem ... | head -1`: the reader goes after the first line, and
  // the user program ends with 7 after that.
  tandem_process tandem({"2s", "0", quiet_jury, fixture("jury_exit_after 300 7")});
  const std::string user = fixture("jury_exit_after 300 7");
  ASSERT_TRUE(tandem.wait_for_line("Running user program \"" + user + "\"", 60s));
  tandem.close_output();
  const int status = tandem.wait_for_end(60s);
  expect_exit(status, 7);
}

TEST(Tandem, RunsUnderSmallStackAndAddressSpaceLimits) {
  const std::string user = fixture("exit_with 7");
  const auto expect_success = [&](const std::vector<std::string>& limits) {
    SCOPED_TRACE(testing::PrintToString(limits));
    const tandem_run run = run_tandem({"2s", "0", quiet_jury, user}, 60s, limits);
    expect_lines(run.lines, progress_lines(quiet_jury, user, 0),
                 success_report(7, " of 2\\.00", ""));
    expect_exit(run.status, 7);
  };
  expect_success({"--stack=65536"});
  if (running_under_sanitizer) {
    GTEST_SKIP() << "address-space limits not tried: a sanitizer's runtime reserves far more "
                    "address space than they allow";
  }
  // A thread of the default size would take the whole stack limit as its
  // stack, and there would be no room left for it.
  expect_success({"--stack=67108864", "--as=67108864"});
  expect_success({"--as=33554432"});
}

TEST(Tandem, ShowsALineEndInACommandEscaped) {
  const std::string jury = fixture("jury_exit_after") + "\n0\n0";
  const std::string shown_jury = fixture("jury_exit_after") + "\\n0\\n0";
  const std::string user = fixture("exit_with") + "\n4";
  const std::string shown_user = fixture("exit_with") + "\\n4";
  const tandem_run run = run_tandem({"0", "0", jury, user});
  expect_lines(run.lines, progress_lines(shown_jury, shown_user, 0), success_report(4, "", ""));
  expect_exit(run.status, 4);
}

TEST(Tandem, GivesALingeringJuryTwoSeconds) {
  const std::string jury = fixture("sleeper");
  const std::string user = fixture("exit_with 5");
  const tandem_run run = run_tandem({"1s", "0", jury, user});
  std::vector<std::string> progress = progress_lines(jury, user, 0);
  progress.push_back(jury_stopped_line);
  expect_lines(run.lines, progress, success_report(5, " of 1\\.00", ""));
  EXPECT_LT(index_of(run.lines, waiting_line), index_of(run.lines, jury_stopped_line));
  EXPECT_LT(index_of(run.lines, jury_stopped_line),
            index_of(run.lines, "Jury program terminated, exit code 0"));
  expect_exit(run.status, 5);
  EXPECT_GE(run.elapsed, 2s);
}

TEST(Tandem, ReraisesACrashAsTheSameSignal) {
  struct crash_case {
    std::string kind;
    std::string line;
    int signal;
  };
  const std::vector<crash_case> cases = {
      {"segv", "  EXCEPTION_ACCESS_VIOLATION", SIGSEGV},
      {"div0", "  EXCEPTION_INT_DIVIDE_BY_ZERO", SIGFPE},
      {"abort", "  SIGABRT", SIGABRT},
  };
  for (const crash_case& crash : cases) {
    SCOPED_TRACE(crash.kind);
    const std::string user = fixture("crash " + crash.kind);
    const tandem_run run = run_tandem({"2s", "0", quiet_jury, user});
    expect_lines(run.lines, progress_lines(quiet_jury, user, 0),
                 exact({"Crash", crash.line, "Throwing exception down"}));
    ASSERT_TRUE(WIFSIGNALED(run.status)) << "wait status " << run.status;
    EXPECT_EQ(WTERMSIG(run.status), crash.signal);
    EXPECT_EQ(run.error_output, "");
  }
}

TEST(Tandem, EndsWithExitCode1WhenItsReraisedCrashIsSwallowed) {
  // A debugger of tandem dismisses the SIGSEGV that tandem raises; the user
  // program, terminated by invoke, has exit code 0, which must not pass for a
  // success.
  const int status = run_tandem_swallowing(SIGSEGV, {"2s", "0", quiet_jury, fixture("crash segv")});
  expect_exit(status, 1);
}

TEST(Tandem, LetsTheUserProgramHandleItsOwnFaultsWithXifce) {
  const std::string user = fixture("catch_segv");
  const tandem_run handled = run_tandem({"-Xifce", "2s", "0", quiet_jury, user});
  expect_lines(handled.lines, progress_lines(quiet_jury, user, 0),
               success_report(0, " of 2\\.00", ""));
  expect_exit(handled.status, 0);

  const tandem_run crashed = run_tandem({"2s", "0", quiet_jury, user});
  expect_lines(crashed.lines, progress_lines(quiet_jury, user, 0),
               exact({"Crash", "  EXCEPTION_ACCESS_VIOLATION", "Throwing exception down"}));
  ASSERT_TRUE(WIFSIGNALED(crashed.status));
  EXPECT_EQ(WTERMSIG(crashed.status), SIGSEGV);
}

TEST(Tandem, ReportsAUserProgramThatCreatesAProcess) {
  const std::string user = fixture("forker once");
  const tandem_run run = run_tandem({"2s", "0", quiet_jury, user});
  expect_lines(run.lines, progress_lines(quiet_jury, user, 0),
               exact({"Security violation: Child process created"}));
  expect_exit(run.status, 0);
}

TEST(Tandem, ReportsProgramsThatCannotRun) {
  // A user program that never starts: the start failure, and exit code 127.
  for (const std::string& user : {std::string("/nonexistent/solution"), std::string(""),
                                  support::command_word(support::fixture_directory())}) {
    SCOPED_TRACE(user);
    const tandem_run run = run_tandem({"2s", "0", quiet_jury, user});
    expect_lines(run.lines, progress_lines(quiet_jury, user, 0),
                 {MatchesRegex("Security violation: .+")});
    expect_exit(run.status, 127);
  }
}

TEST(Tandem, SurvivesUnusualPrograms) {
  struct unusual_case {
    std::string jury;
    std::string user;
    unsigned exit_code;
  };
  const std::vector<unusual_case> cases = {
      {quiet_jury, fixture("close_std"), 0},
      // Megabytes on standard error go to /dev/null, not to tandem's output.
      {quiet_jury, fixture("user_flood_stderr 16"), 0},
  };
  for (const unusual_case& unusual : cases) {
    SCOPED_TRACE(unusual.user);
    const tandem_run run = run_tandem({"0", "0", unusual.jury, unusual.user});
    expect_lines(run.lines, progress_lines(unusual.jury, unusual.user, 0),
                 success_report(unusual.exit_code, "", ""));
    expect_exit(run.status, static_cast<int>(unusual.exit_code));
    EXPECT_EQ(run.error_output, "");
  }
}

TEST(Tandem, AnswersABadCommandLineWithTheUsageText) {
  const tandem_run run = run_tandem({"-xifce", "2s", "0", quiet_jury, fixture("exit_with 1")});
  EXPECT_THAT(
      run.lines,
      ElementsAreArray(exact({"Unknown option: -xifce",
                              "Usage: tandem [<options>] <time limit> <memory limit> <jury "
                              "program> <user program>",
                              "  -Xifce  - ignore exceptions on user program if they are marked "
                              "as first-chance,",
                              "            required for some new java machines",
                              "  --dir=<path>[:rw] - show the user program this file or folder, "
                              "read-only",
                              "                      (read-write with :rw); may be repeated",
                              "  --share-fs        - show the user program the whole file system",
                              "  --require-box     - fail rather than run the user program "
                              "without its box"})));
  expect_exit(run.status, 0);
}

// What /proc says of a process: its state, its CPU time in clock ticks and its
// resident set in pages.
struct process_figures {
  char state = '?';
  long cpu_ticks = 0;
  long resident_pages = 0;
};

process_figures figures_of(pid_t pid) {
  std::ifstream file("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  process_figures figures;
  const std::size_t name_end = text.rfind(')');
  if (name_end == std::string::npos) return figures;
  std::istringstream fields(text.substr(name_end + 2));
  std::vector<std::string> field;
  for (std::string word; fields >> word;) field.push_back(word);
  // Numbered from the state, field 3 of proc(5).
  figures.state = field.at(0)[0];
  figures.cpu_ticks = std::stol(field.at(11)) + std::stol(field.at(12));
  figures.resident_pages = std::stol(field.at(21));
  return figures;
}

// The CPU time of each thread of a process, in clock ticks.
std::vector<long> thread_cpu_ticks(pid_t pid) {
  std::vector<long> ticks;
  const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
  for (const auto& task : std::filesystem::directory_iterator(tasks)) {
    std::ifstream file(task.path() / "stat");
    std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    const std::size_t name_end = text.rfind(')');
    if (name_end == std::string::npos) continue;
    std::istringstream fields(text.substr(name_end + 2));
    std::vector<std::string> field;
    for (std::string word; fields >> word;) field.push_back(word);
    if (field.size() > 12) ticks.push_back(std::stol(field[11]) + std::stol(field[12]));
  }
  return ticks;
}

// True once `holds` is true of the figures before and after some time;
// false when it never was within `limit`.
bool eventually(pid_t pid, std::chrono::milliseconds limit,
                const std::function<bool(const process_figures&, const process_figures&)>& holds) {
  const process_figures first = figures_of(pid);
  for (auto waited = 0ms; waited < limit; waited += 100ms) {
    std::this_thread::sleep_for(100ms);
    if (holds(first, figures_of(pid))) return true;
  }
  return false;
}

struct limit_case {
  std::vector<std::string> arguments;
  std::vector<std::string> report;
};

void expect_reproduction(const limit_case& limit,
                         const std::function<void(tandem_process&)>& check) {
  tandem_process tandem(limit.arguments);
  ASSERT_TRUE(tandem.wait_for_line(limit.report.back(), 60s)) << tandem.lines().size();
  const std::string& user = limit.arguments.back();
  expect_lines(tandem.lines(), progress_lines(quiet_jury, user, 0), exact(limit.report));
  check(tandem);
  tandem.kill();
}

TEST(Tandem, SpinsAfterATimeLimit) {
  expect_reproduction(
      {{"1s", "0", quiet_jury, fixture("spin")},
       {"Time limit exceeded", "Program failed to terminate within 1.00 sec",
        "Simulating time limit"}},
      [](tandem_process& tandem) {
        // A thread for each processor that tandem may use (it has the test's
        // affinity), each with a quarter of a second of processor time,
        // however busy the machine.
        cpu_set_t usable;
        CPU_ZERO(&usable);
        ASSERT_EQ(::sched_getaffinity(0, sizeof usable, &usable), 0);
        const std::size_t processors = static_cast<std::size_t>(CPU_COUNT(&usable));
        // (A sanitizer's runtime may add an idle thread of its own.)
        const auto spinning = [&] {
          const std::vector<long> ticks = thread_cpu_ticks(tandem.pid());
          return static_cast<std::size_t>(std::count_if(ticks.begin(), ticks.end(), [](long used) {
                   return used >= 25;
                 })) >= processors;
        };
        for (auto waited = 0ms; waited < 30s && !spinning(); waited += 100ms) {
          std::this_thread::sleep_for(100ms);
        }
        EXPECT_TRUE(spinning()) << testing::PrintToString(thread_cpu_ticks(tandem.pid()));
      });
}

TEST(Tandem, GrowsAfterAMemoryLimit) {
  expect_reproduction(
      {{"0", "67108864", quiet_jury, fixture("allocate grow")},
       {"Memory limit exceeded", "Program tried to allocate more than 67108864 bytes",
        "Simulating memory limit"}},
      [](tandem_process& tandem) {
        const long pages_of_64_mib = 64L * 1024 * 1024 / ::sysconf(_SC_PAGESIZE);
        EXPECT_TRUE(eventually(tandem.pid(), 30s, [&](const auto& before, const auto& after) {
          return after.resident_pages - before.resident_pages >= pages_of_64_mib;
        }));
      });
}

// "64m" is a limit of 64 bytes, below what any program needs to start: a
// memory limit that tandem lives to report and reproduce. (Checked to fail
// with the program moved into its memory group before its exec, while it
// shares tandem's memory: the group's out-of-memory killer ended tandem too,
// by SIGKILL, before its report.)
TEST(Tandem, ALimitBelowTheStartIsAMemoryLimit) {
  const std::string user = fixture("exit_with 0");
  tandem_process tandem({"0", "64m", quiet_jury, user});
  const std::vector<std::string> report = {"Memory limit exceeded",
                                           "Program tried to allocate more than 64 bytes",
                                           "Simulating memory limit"};
  ASSERT_TRUE(tandem.wait_for_line(report.back(), 60s)) << testing::PrintToString(tandem.lines());
  expect_lines(tandem.lines(), progress_lines(quiet_jury, user, 0), exact(report));
  tandem.kill();
}

// The idleness limit is fixed at 10 s: this test takes that long.
TEST(Tandem, SleepsAfterAnIdlenessLimit) {
  expect_reproduction(
      {{"0", "0", quiet_jury, fixture("sleeper")},
       {"Idleness limit exceeded",
        "Program utilized less than 5.00% of processor time for more than 10.00 sec",
        "Simulating idleness limit"}},
      [](tandem_process& tandem) {
        std::this_thread::sleep_for(200ms);
        const process_figures before = figures_of(tandem.pid());
        std::this_thread::sleep_for(1500ms);
        const process_figures after = figures_of(tandem.pid());
        EXPECT_EQ(after.state, 'S');
        EXPECT_LE(after.cpu_ticks - before.cpu_ticks, 5);
      });
}

}  // namespace
