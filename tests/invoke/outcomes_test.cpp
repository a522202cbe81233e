#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "run_helpers.h"

namespace invoke_test {
namespace {

constexpr std::uint32_t mib = 1024 * 1024;

TEST(Outcomes, ProgramEndingOnItsOwnKeepsItsExitCode) {
  const run_record record = run(fixture("exit_with") + " 7", no_limits());
  EXPECT_EQ(record.result.outcome, INVOKE_OK);
  EXPECT_EQ(record.result.exit_code, 7u);
  EXPECT_EQ(record.result.terminated, 0);
  EXPECT_FALSE(record.has_text);
  EXPECT_EQ(record.result.exception_code, 0xDEADBEEF);  // written only for a crash
  EXPECT_NE(record.result.cpu_time, 0xDEADBEEF);
  EXPECT_NE(record.result.wall_time, 0xDEADBEEF);
  EXPECT_GT(record.result.peak_memory, 0u);
  EXPECT_LT(record.result.peak_memory, 0xDEADBEEF);
}

struct limit_case {
  const char* name;
  const char* command;
  std::uint32_t time_limit;
  std::uint32_t memory_limit;
  std::uint32_t idleness_limit;
  std::int32_t outcome;
  bool terminated;
  std::uint32_t exit_code;
};

// Names the case in test listings, instead of a dump of its bytes.
void PrintTo(const limit_case& c, std::ostream* out) { *out << c.name; }

class Limits : public testing::TestWithParam<limit_case> {};

TEST_P(Limits, EndTheRunWithTheirOutcome) {
  const limit_case& c = GetParam();
  invoke_params params = no_limits();
  params.time_limit = c.time_limit;
  params.memory_limit = c.memory_limit;
  params.idleness_limit = c.idleness_limit;
  params.required_utilization = c.idleness_limit != 0 ? 0.05 : 0;
  const run_record record = run(fixture(c.command), params);
  EXPECT_EQ(record.result.outcome, c.outcome);
  EXPECT_EQ(record.result.terminated, c.terminated ? 1 : 0);
  EXPECT_EQ(record.result.exit_code, c.exit_code);
  EXPECT_FALSE(record.has_text);
  // The figure that passed its limit is reported past it.
  if (c.outcome == INVOKE_TIME_LIMIT) {
    EXPECT_GT(record.result.cpu_time, c.time_limit);
  } else if (c.outcome == INVOKE_MEMORY_LIMIT) {
    EXPECT_GT(record.result.peak_memory, c.memory_limit);
  } else if (c.outcome == INVOKE_IDLENESS_LIMIT) {
    EXPECT_GT(record.result.wall_time, c.idleness_limit);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Table, Limits,
    testing::Values(limit_case{"time", "spin", 200, 0, 0, INVOKE_TIME_LIMIT, true, 0},
                    limit_case{"memory", "allocate grow", 0, 64 * mib, 0, INVOKE_MEMORY_LIMIT, true,
                               0},
                    limit_case{"idleness", "sleeper", 0, 0, 300, INVOKE_IDLENESS_LIMIT, true, 0},
                    // 100 MiB touched and given back before any pass: the peak still counts.
                    limit_case{"memory_peak_between_passes", "allocate 100 free", 0, 64 * mib, 0,
                               INVOKE_MEMORY_LIMIT, true, 0}),
    [](const auto& info) { return std::string(info.param.name); });

// A program over its memory limit that ends at once: the limit is the
// outcome, whether the memory watch finds it on the way (the program is then
// killed) or only its exit stop does, when the program has reached its own
// end (its exit code then stands). Which of the two comes is a matter of the
// supervisor's wake-ups, the verdict is not.
TEST(Limits, AMemoryLimitFoundAtTheExitKeepsTheExitCode) {
  invoke_params params = no_limits();
  params.memory_limit = 16 * mib;
  const run_record record = run(fixture("allocate 20 exit 3"), params);
  EXPECT_EQ(record.result.outcome, INVOKE_MEMORY_LIMIT);
  EXPECT_GT(record.result.peak_memory, 16 * mib);
  EXPECT_EQ(record.result.exit_code, record.result.terminated ? 0u : 3u);
}

struct peak_case {
  const char* name;
  std::size_t caller_holds_mib;
  std::uint32_t program_mib;
};

void PrintTo(const peak_case& c, std::ostream* out) { *out << c.name; }

class PeakMemory : public testing::TestWithParam<peak_case> {};

// The peak is the program's own, from its exec on: neither the caller's
// memory (which a start by fork copies) nor anything before the exec.
TEST_P(PeakMemory, IsTheProgramsOwn) {
  const peak_case& c = GetParam();
  std::vector<char> held(c.caller_holds_mib * mib);
  for (std::size_t at = 0; at < held.size(); at += 4096) held[at] = 1;
  const run_record record =
      run(fixture("allocate") + " " + std::to_string(c.program_mib), no_limits());
  EXPECT_EQ(record.result.outcome, INVOKE_OK);
  // Its code and libraries come on top of what it touches: less than 4 MiB.
  EXPECT_GE(record.result.peak_memory, c.program_mib * mib);
  EXPECT_LT(record.result.peak_memory, (c.program_mib + 4) * mib);
}

INSTANTIATE_TEST_SUITE_P(Table, PeakMemory,
                         testing::Values(
                             // It ends within one poll: the peak comes from its exit stop.
                             peak_case{"short_program", 0, 48},
                             peak_case{"caller_holding_200_mib", 200, 1}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Outcomes, NoRequiredUtilizationMeansNeverIdle) {
  invoke_params params = no_limits();
  params.idleness_limit = 50;
  params.required_utilization = 0;
  const run_record record = run(fixture("sleeper") + " 400", params);
  EXPECT_EQ(record.result.outcome, INVOKE_OK);
  EXPECT_EQ(record.result.terminated, 0);
}

std::atomic<int> polls{0};

TEST(Outcomes, CallbackStopAtTheFirstPollTerminatesWithoutVerdict) {
  polls = 0;
  // The first poll comes as the program starts, before it has run: a spinner
  // stopped there has spent next to no CPU time (a poll after the first wait
  // would find it 100 ms in). Its exec alone takes about 1 ms, and 23 ms on
  // an emulated processor.
  const run_record record = run(fixture("spin"), no_limits(), [](invoke_status* status) {
    ++polls;
    EXPECT_EQ(status->state, INVOKE_STATE_RUNNING);
    EXPECT_LT(status->cpu_time, 50u);
    // Measured all the same: its memory is there from the exec on.
    EXPECT_GT(status->memory, 0u);
    EXPECT_GT(status->peak_memory, 0u);
    return invoke_bool{1};
  });
  EXPECT_EQ(polls, 1);
  EXPECT_LT(record.result.cpu_time, 50u);
  EXPECT_EQ(record.result.outcome, INVOKE_OK);
  EXPECT_EQ(record.result.terminated, 1);
  EXPECT_EQ(record.result.exit_code, 0u);
  EXPECT_FALSE(record.has_text);
}

TEST(Outcomes, CallbackIsNotPolledOnceALimitAskedForTheStop) {
  // A limit well past the start of a slow (emulated) processor, so that at
  // least one pass comes before it.
  invoke_params params = no_limits();
  params.time_limit = 1500;
  polls = 0;
  const run_record record = run(fixture("spin"), params, [](invoke_status* status) {
    ++polls;
    // Polled only in passes that found no limit exceeded.
    EXPECT_LE(status->cpu_time, 1500u);
    return invoke_bool{0};
  });
  EXPECT_EQ(record.result.outcome, INVOKE_TIME_LIMIT);
  EXPECT_GT(polls, 0);
}

TEST(Outcomes, AbruptProgramsEndNormally) {
  struct program {
    const char* command;
    std::uint32_t exit_code;
  };
  for (const program& each : {
           program{"stop_self", 0},                  // stops itself four ways
           program{"close_std", 0},                  // closes its standard handles
           program{"exec_other {}/exit_with 5", 5},  // becomes another program
           program{"threads 2000", 0},               // thousands of threads, one after another
           program{"crash breakpoint", 0},           // a breakpoint is dismissed
       }) {
    std::string command = each.command;
    if (const auto at = command.find("{}"); at != std::string::npos) {
      command.replace(at, 2, support::command_word(support::fixture_directory()));
    }
    const run_record record = run(fixture(command), no_limits());
    EXPECT_EQ(record.result.outcome, INVOKE_OK) << command;
    EXPECT_EQ(record.result.exit_code, each.exit_code) << command;
    EXPECT_EQ(record.result.terminated, 0) << command;
  }
}

TEST(Outcomes, MemoryOfAProgramWhoseMainThreadEndedFirst) {
  invoke_params params = no_limits();
  params.memory_limit = 48 * mib;
  // Only a pass can find it: the program would sleep forever.
  const run_record record = run(fixture("threads") + " leave_main", params);
  EXPECT_EQ(record.result.outcome, INVOKE_MEMORY_LIMIT);
  EXPECT_GT(record.result.peak_memory, 48 * mib);
}

// Its CPU time is read when its last thread ends; the end of a spin shorter
// than a poll period is seen only there.
TEST(Outcomes, CpuTimeOfAProgramWhoseMainThreadEndedFirst) {
  const run_record record = run(fixture("threads") + " leave_main_spin 60", no_limits());
  EXPECT_EQ(record.result.outcome, INVOKE_OK) << record.text;
  EXPECT_EQ(record.result.exit_code, 0u);
  EXPECT_GE(record.result.cpu_time, 60u);
}

// What one run in a namespace without /proc gave, sent back over a pipe.
struct no_proc_record {
  std::int32_t outcome = 0;
  std::uint32_t terminated = 0;
  std::uint32_t exit_code = 0;
  char text[200] = {};
};

struct no_proc_case {
  const char* command;
  std::uint32_t time_limit;
  std::uint32_t memory_limit;
  std::int32_t outcome;
};

bool write_file(const char* path, const std::string& text) {
  const int fd = open(path, O_WRONLY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool written = write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  close(fd);
  return written;
}

// Gives the calling process a mount namespace of its own in which /proc is
// gone: unmounted as root; without root, in a user namespace of its own
// (where the inherited /proc cannot be unmounted), hidden under an empty tmpfs.
bool hide_proc() {
  if (unshare(CLONE_NEWNS) == 0) {
    if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) return false;
    if (umount2("/proc", MNT_DETACH) != 0 && mount("none", "/proc", "tmpfs", 0, nullptr) != 0) {
      return false;
    }
  } else {
    const std::string uid = std::to_string(getuid());
    const std::string gid = std::to_string(getgid());
    if (unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0 || !write_file("/proc/self/setgroups", "deny") ||
        !write_file("/proc/self/uid_map", uid + " " + uid + " 1") ||
        !write_file("/proc/self/gid_map", gid + " " + gid + " 1") ||
        mount("none", "/proc", "tmpfs", 0, nullptr) != 0) {
      return false;
    }
  }
  return access("/proc/self", F_OK) != 0;
}

// Runs each case in a child process with a mount namespace of its own from
// which /proc is gone; also says whether the child had anything left to reap
// afterwards. Nothing when such a namespace cannot be made here.
std::optional<std::pair<std::vector<no_proc_record>, bool>> run_without_proc(
    const std::vector<no_proc_case>& cases) {
  // The fixtures' paths are found through /proc/self/exe: before it is gone.
  std::vector<std::string> commands;
  for (const no_proc_case& c : cases) commands.push_back(fixture(c.command));
  int pipe_ends[2];
  if (pipe(pipe_ends) != 0) return std::nullopt;
  const pid_t child = fork();
  if (child == 0) {
    close(pipe_ends[0]);
    if (!hide_proc()) _exit(2);
    for (std::size_t i = 0; i < cases.size(); ++i) {
      const no_proc_case& c = cases[i];
      invoke_params params = no_limits();
      params.time_limit = c.time_limit;
      params.memory_limit = c.memory_limit;
      // No box: its set-up needs /proc, and a box that cannot be made fails
      // the start; the measurements are what is tested here.
      params.flags = INVOKE_NO_BOX;
      const run_record record = run(commands[i], params);
      no_proc_record sent;
      sent.outcome = record.result.outcome;
      sent.terminated = record.result.terminated;
      sent.exit_code = record.result.exit_code;
      record.text.copy(sent.text, sizeof sent.text - 1);
      if (write(pipe_ends[1], &sent, sizeof sent) != sizeof sent) _exit(3);
    }
    const bool nothing_left = waitpid(-1, nullptr, WNOHANG | __WALL) < 0 && errno == ECHILD;
    _exit(nothing_left ? 0 : 1);
  }
  close(pipe_ends[1]);
  std::vector<no_proc_record> records;
  no_proc_record received;
  while (read(pipe_ends[0], &received, sizeof received) == sizeof received) {
    records.push_back(received);
  }
  close(pipe_ends[0]);
  int status = 0;
  waitpid(child, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) == 2) return std::nullopt;
  return std::pair{records, WEXITSTATUS(status) == 0};
}

// No measurement, no limit: a limit that cannot be measured fails the call
// at once, and leaves nothing running; what can be measured still works.
TEST(Outcomes, WithoutProcOnlyTheLimitsThatCanBeMeasuredHold) {
  const std::vector<no_proc_case> cases = {
      {"allocate 100 hold", 0, 64 * mib, INVOKE_FAILED},
      {"spin", 100, 0, INVOKE_TIME_LIMIT},  // the CPU clock needs no /proc
      {"threads 100", 0, 0, INVOKE_OK},     // its threads are no further processes
  };
  const auto ran = run_without_proc(cases);
  if (!ran) {
    GTEST_SKIP() << "cannot make a mount namespace without /proc here (needs root, or "
                    "unprivileged user namespaces)";
  }
  const auto& [records, nothing_left] = *ran;
  ASSERT_EQ(records.size(), cases.size());
  for (std::size_t i = 0; i < cases.size(); ++i) {
    EXPECT_EQ(records[i].outcome, cases[i].outcome) << cases[i].command;
  }
  const std::string text = records[0].text;
  EXPECT_TRUE(text.starts_with("cannot measure the program's memory: /proc/")) << text;
  EXPECT_TRUE(text.ends_with("/status: No such file or directory")) << text;
  EXPECT_EQ(records[1].terminated, 1u);
  EXPECT_EQ(records[2].exit_code, 0u);
  EXPECT_TRUE(nothing_left);
}

}  // namespace
}  // namespace invoke_test
