// tandem under the three kinds of accounting that outer judges use, each
// emulated here: a per-process CPU limit (prlimit, which sets RLIMIT_CPU
// before it execs tandem, as a judge sets it in its child), the whole tree
// watched while it runs (a cpuacct cgroup whose usage the test polls, as a
// judge with cgroups does) and the whole tree totalled at its end (the
// children's rusage that wait4 gives). Also the processes, descriptors and
// address space that tandem needs. The figures of tandem(1) and the README
// on running under an outer judge come from these tests.
#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "processor.h"
#include "sanitizer.h"
#include "tandem_process.h"

namespace {

using namespace std::chrono_literals;
using testing::Contains;
using testing::HasSubstr;

using support::running_under_sanitizer;

const std::string quiet_jury = fixture("jury_exit_after 0 0");
const std::string reading_jury = fixture("read_to_end");
const std::vector<std::string> time_limit_report = {
    "Time limit exceeded", "Program failed to terminate within 1.00 sec", "Simulating time limit"};

std::vector<std::string> report_of(const std::vector<std::string>& lines) {
  // The report follows the four progress lines (and a callback line, if any).
  std::vector<std::string> report;
  bool in_report = false;
  for (const std::string& line : lines) {
    if (line == "Time limit exceeded" || line == "Crash" ||
        line == "User program successfully terminated") {
      in_report = true;
    }
    if (in_report) report.push_back(line);
  }
  return report;
}

void expect_signal(int status, int signal) {
  ASSERT_TRUE(WIFSIGNALED(status)) << "wait status " << status;
  EXPECT_EQ(WTERMSIG(status), signal);
}

// ---- A per-process limit: RLIMIT_CPU on tandem, inherited by both programs.

// On an emulated processor tandem's own start takes much of an inherited
// second of CPU (as root without an idmapped /etc, its scan of /etc too).
#define SKIP_WHERE_THE_START_IS_EMULATED()                                           \
  if (const std::string emulated = support::emulated_processor(); !emulated.empty()) \
  GTEST_SKIP() << "emulated processor (" << emulated                                 \
               << "): tandem's own start takes much of the inherited second of CPU"

TEST(PerProcessLimit, NamesTheInheritedLimitsKillATimeLimitAndEndsByItsSignal) {
  SKIP_WHERE_THE_START_IS_EMULATED();
  struct limit_case {
    std::string limit;
    int signal;
  };
  // tandem's own limit is above the inherited one: the kernel ends the user
  // program, with SIGXCPU at a soft limit below the hard one, with SIGKILL
  // when both are the same.
  for (const limit_case& limit :
       {limit_case{"--cpu=1:2", SIGXCPU}, limit_case{"--cpu=1", SIGKILL}}) {
    SCOPED_TRACE(limit.limit);
    const tandem_run run = run_tandem({"5s", "0", quiet_jury, fixture("spin")}, 60s, {limit.limit});
    EXPECT_EQ(report_of(run.lines), time_limit_report);
    expect_signal(run.status, limit.signal);
  }
  // A user program that ignores SIGXCPU runs on to the hard limit, whose
  // SIGKILL tandem also reproduces at once: a spin would meet tandem's own
  // soft limit first and end it by SIGXCPU.
  const tandem_run ignoring = run_tandem(
      {"5s", "0", quiet_jury, "/bin/sh -c 'trap \"\" XCPU; exec \"$0\"' " + fixture("spin")}, 60s,
      {"--cpu=1:2"});
  EXPECT_THAT(report_of(ignoring.lines), Contains("Time limit exceeded"));
  expect_signal(ignoring.status, SIGKILL);
}

TEST(PerProcessLimit, KeepsTheLimitsSignalRaisedBeforeTheLimitACrash) {
  SKIP_WHERE_THE_START_IS_EMULATED();
  const tandem_run run =
      run_tandem({"5s", "0", quiet_jury, fixture("crash signal 24")}, 60s, {"--cpu=1:2"});
  EXPECT_EQ(report_of(run.lines),
            (std::vector<std::string>{"Crash", "  SIGXCPU", "Throwing exception down"}));
  expect_signal(run.status, SIGXCPU);
}

TEST(PerProcessLimit, SpinsUntilTheOuterLimitAfterItsOwn) {
  // tandem's own limit comes first; the outer limit, 2 s of tandem's own
  // processor time, ends the spin.
  const tandem_run run = run_tandem({"1s", "0", quiet_jury, fixture("spin")}, 120s, {"--cpu=2"});
  EXPECT_EQ(report_of(run.lines), time_limit_report);
  expect_signal(run.status, SIGKILL);
}

// The guide's margin of the whole tree, 50 ms over the user program's limit,
// holds tandem's own share and the jury's at the speed of the machines it was
// measured on, where a run of two programs that end at once takes about 5 ms
// of processor time in all (14 ms on a loaded machine). On a processor many
// times slower (an emulated one) that share grows with it and the margin
// cannot be shown: empty when this machine can show it, else why not. The
// least of three runs, so that a moment of load does not count.
std::string too_slow_for_the_margin() {
  std::int64_t least_ms = -1;
  for (int run_number = 0; run_number < 3; ++run_number) {
    rusage before{};
    ::getrusage(RUSAGE_CHILDREN, &before);
    const tandem_run run = run_tandem({"1s", "0", quiet_jury, fixture("spin 0")});
    rusage after{};
    ::getrusage(RUSAGE_CHILDREN, &after);
    if (!WIFEXITED(run.status)) return "";  // the test's own run will say what went wrong
    const auto us = [](const rusage& usage) {
      return (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1'000'000LL +
             usage.ru_utime.tv_usec + usage.ru_stime.tv_usec;
    };
    const std::int64_t ms = (us(after) - us(before)) / 1000;
    if (least_ms < 0 || ms < least_ms) least_ms = ms;
  }
  if (least_ms <= 25) return "";
  const std::string emulated = support::emulated_processor();
  return (emulated.empty() ? std::string("a slow processor")
                           : "emulated processor (" + emulated + ")") +
         ": a run of two programs that end at once takes " + std::to_string(least_ms) +
         " ms of processor time through tandem here (about 5 ms where the guide's 50 ms margin "
         "was measured), so tandem's share of a 1 s run outgrows that margin";
}

// ---- The whole tree: a cgroup of each controller that the run needs, made for
// one run and removed after it.

std::string own_cgroup(const std::string& controller) {
  std::ifstream file("/proc/self/cgroup");
  for (std::string line; std::getline(file, line);) {
    const std::size_t first = line.find(':');
    const std::size_t second = line.find(':', first + 1);
    if (first == std::string::npos || second == std::string::npos) continue;
    std::stringstream names(line.substr(first + 1, second - first - 1));
    for (std::string name; std::getline(names, name, ',');) {
      if (name == controller) return line.substr(second + 1);
    }
  }
  return "/";
}

class scratch_cgroup {
 public:
  // A new cgroup below this process's own in the hierarchy of `controller`
  // (cgroup v1); empty path() when that cannot be made.
  explicit scratch_cgroup(const std::string& controller) {
    const std::string root = "/sys/fs/cgroup/" + controller;
    std::string parent = root + own_cgroup(controller);
    if (parent.back() != '/') parent += '/';
    static int made = 0;
    const std::string path =
        parent + "kit-tandem-test-" + std::to_string(::getpid()) + "-" + std::to_string(++made);
    if (::mkdir(path.c_str(), 0755) == 0) path_ = path;
  }
  ~scratch_cgroup() {
    if (path_.empty()) return;
    for (int attempt = 0; attempt < 100; ++attempt) {
      for (const pid_t pid : tasks()) ::kill(pid, SIGKILL);
      if (::rmdir(path_.c_str()) == 0) return;
      std::this_thread::sleep_for(20ms);
    }
  }
  scratch_cgroup(const scratch_cgroup&) = delete;
  scratch_cgroup& operator=(const scratch_cgroup&) = delete;

  const std::string& path() const { return path_; }
  bool write(const std::string& file, const std::string& value) const {
    std::ofstream out(path_ + "/" + file);
    out << value;
    out.flush();
    return static_cast<bool>(out);
  }
  long long read_number(const std::string& file) const {
    std::ifstream in(path_ + "/" + file);
    long long value = -1;
    in >> value;
    return value;
  }
  std::vector<pid_t> tasks() const {
    std::ifstream in(path_ + "/cgroup.procs");
    std::vector<pid_t> pids;
    for (pid_t pid; in >> pid;) pids.push_back(pid);
    return pids;
  }

 private:
  std::string path_;
};

// A launcher that moves itself into the cgroups and then execs tandem.
std::vector<std::string> enter(const std::vector<const scratch_cgroup*>& groups) {
  std::string script;
  for (const scratch_cgroup* group : groups) {
    script += "echo $$ > '" + group->path() + "/cgroup.procs' && ";
  }
  script += "exec \"$0\" \"$@\"";
  return {"/bin/sh", "-c", script};
}

bool cgroups_usable(const std::vector<const scratch_cgroup*>& groups) {
  for (const scratch_cgroup* group : groups) {
    if (group->path().empty()) return false;
  }
  return true;
}

// What a judge that watches the tree's processor time while it runs sees: it
// kills every process of the cgroup once the usage passes `limit`.
struct watched_run {
  std::vector<std::string> lines;
  int status = 0;
  bool killed_at_limit = false;
  long long usage_ms = 0;
};

watched_run run_watched(const std::vector<std::string>& arguments, std::chrono::milliseconds limit,
                        const scratch_cgroup& cpu, const scratch_cgroup& memory) {
  tandem_process tandem(arguments, enter({&cpu, &memory}));
  watched_run run;
  const auto give_up = std::chrono::steady_clock::now() + 120s;
  for (;;) {
    siginfo_t info{};
    if (::waitid(P_PID, static_cast<id_t>(tandem.pid()), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
        info.si_pid != 0) {
      break;
    }
    if (cpu.read_number("cpuacct.usage") > limit.count() * 1'000'000LL) {
      for (const pid_t pid : cpu.tasks()) ::kill(pid, SIGKILL);
      run.killed_at_limit = true;
    }
    if (std::chrono::steady_clock::now() > give_up) break;
    std::this_thread::sleep_for(10ms);
  }
  run.status = tandem.wait_for_end(60s);
  run.lines = tandem.lines();
  run.usage_ms = cpu.read_number("cpuacct.usage") / 1'000'000;
  return run;
}

TEST(WholeTreeWhileRunning, SeesATimeLimitAndAPassWithTheGuidesMargin) {
  if (running_under_sanitizer) {
    GTEST_SKIP() << "a sanitizer's runtime adds processor time of its own to tandem's share";
  }
  if (::geteuid() != 0) GTEST_SKIP() << "cgroups need root";
  const scratch_cgroup cpu("cpuacct");
  const scratch_cgroup memory("memory");
  if (!cgroups_usable({&cpu, &memory})) GTEST_SKIP() << "no cpuacct or memory cgroup";
  if (const std::string why = too_slow_for_the_margin(); !why.empty()) GTEST_SKIP() << why;
  ASSERT_TRUE(memory.write("memory.limit_in_bytes", "268435456"));

  // The tree's limit: the user program's, plus 50 ms for tandem and the jury.
  const watched_run spinner =
      run_watched({"1s", "0", quiet_jury, fixture("spin")}, 1050ms, cpu, memory);
  EXPECT_TRUE(spinner.killed_at_limit);
  expect_signal(spinner.status, SIGKILL);
  EXPECT_EQ(report_of(spinner.lines), time_limit_report);

  const scratch_cgroup cpu_again("cpuacct");
  ASSERT_FALSE(cpu_again.path().empty());
  const watched_run passing =
      run_watched({"1s", "0", quiet_jury, fixture("spin 980")}, 1050ms, cpu_again, memory);
  EXPECT_FALSE(passing.killed_at_limit) << passing.usage_ms << " ms";
  ASSERT_TRUE(WIFEXITED(passing.status)) << "wait status " << passing.status;
  EXPECT_EQ(WEXITSTATUS(passing.status), 0);
  EXPECT_LE(passing.usage_ms, 1050);
}

// ---- The whole tree at its end: tandem's processor time and that of every
// process it waited for.

TEST(WholeTreeAtTheEnd, TotalsAPassingProgramWithinTheGuidesMargin) {
  if (running_under_sanitizer) {
    GTEST_SKIP() << "a sanitizer's runtime adds processor time of its own to tandem's share";
  }
  if (const std::string why = too_slow_for_the_margin(); !why.empty()) GTEST_SKIP() << why;
  for (int run_number = 0; run_number < 3; ++run_number) {
    rusage before{};
    ::getrusage(RUSAGE_CHILDREN, &before);
    const tandem_run run = run_tandem({"1s", "0", quiet_jury, fixture("spin 980")});
    rusage after{};
    ::getrusage(RUSAGE_CHILDREN, &after);
    ASSERT_TRUE(WIFEXITED(run.status)) << "wait status " << run.status;
    EXPECT_EQ(WEXITSTATUS(run.status), 0);
    const auto ms = [](const rusage& usage) {
      return (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1000LL +
             (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1000;
    };
    EXPECT_LE(ms(after) - ms(before), 1050);
  }
}

// ---- Processes, descriptors, address space.

TEST(OuterLimits, NeedsFiveProcessesAndEitherProgramMayFailWithThree) {
  if (::geteuid() != 0) GTEST_SKIP() << "cgroups need root";
  // The jury reads to the end of its input and the user program sleeps
  // 300 ms: both programs run at once, next to tandem's two threads and the
  // init of the user program's box.
  const std::string user = fixture("jury_exit_after 300 7");
  {
    const scratch_cgroup pids("pids");
    if (pids.path().empty()) GTEST_SKIP() << "no pids cgroup";
    ASSERT_TRUE(pids.write("pids.max", "5"));
    tandem_process tandem({"2s", "0", reading_jury, user}, enter({&pids}));
    const int status = tandem.wait_for_end(60s);
    ASSERT_TRUE(WIFEXITED(status)) << testing::PrintToString(tandem.lines());
    EXPECT_EQ(WEXITSTATUS(status), 7);
  }
  // With 3, whichever starts while the other holds its processes cannot, and
  // on a slow machine both starts may meet each other's: the user program's
  // start then fails as a whole (its box, or its clone), never a run without
  // its box.
  int jury_failed = 0;
  int user_failed = 0;
  for (int attempt = 0; attempt < 10; ++attempt) {
    const scratch_cgroup pids("pids");
    ASSERT_TRUE(pids.write("pids.max", "3"));
    tandem_process tandem({"2s", "0", reading_jury, user}, enter({&pids}));
    const int status = tandem.wait_for_end(60s);
    const std::vector<std::string> lines = tandem.lines();
    const bool jury =
        std::find(lines.begin(), lines.end(),
                  "Jury program failed: Security violation: Resource temporarily unavailable") !=
        lines.end();
    const bool user_program = std::any_of(lines.begin(), lines.end(), [](const std::string& line) {
      return (line.starts_with("Invocation failed: cannot ") ||
              line.starts_with("Security violation: ")) &&
             line.ends_with(": Resource temporarily unavailable");
    });
    EXPECT_TRUE(jury || user_program) << testing::PrintToString(lines);
    jury_failed += jury;
    user_failed += user_program;
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), user_program ? 127 : 0);
  }
  std::printf("with 3 processes: the jury failed %d times, the user program %d times of 10\n",
              jury_failed, user_failed);
}

// Descriptors that this process leaves open to tandem take slots below the
// limit, as an outer judge's would.
int inherited_descriptors() {
  int count = 0;
  for (int fd = 3; fd < 64; ++fd) {
    const int flags = ::fcntl(fd, F_GETFD);
    if (flags >= 0 && (flags & FD_CLOEXEC) == 0) ++count;
  }
  return count;
}

// Eighteen: the user program's own root takes a few for the paths it shows
// while the box is made, one more as root where they lie under /tmp (a
// build there).
TEST(OuterLimits, RunsWithEighteenDescriptorsAndFourMebibytesOfAddressSpace) {
  const std::string user = fixture("exit_with 7");
  std::vector<std::string> limits = {"--nofile=" + std::to_string(18 + inherited_descriptors())};
  if (!running_under_sanitizer) limits.push_back("--as=4194304");
  for (const std::string& limit : limits) {
    SCOPED_TRACE(limit);
    for (int attempt = 0; attempt < 20; ++attempt) {
      const tandem_run run = run_tandem({"2s", "0", reading_jury, user}, 60s, {limit});
      ASSERT_TRUE(WIFEXITED(run.status)) << testing::PrintToString(run.lines);
      ASSERT_EQ(WEXITSTATUS(run.status), 7) << testing::PrintToString(run.lines);
    }
  }
}

}  // namespace
