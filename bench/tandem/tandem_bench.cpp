// tandem against direct_pair, which wires the same two programs without any
// supervision, measured side by side in one run:
//   ping-pong       100,000 request/response lines; wall time, as a ratio
//   start-up        two programs that end at once; wall time and processor
//                   time of the whole tree, as differences
//   supervision     tandem's own processor time while the user program
//                   computes for 2 s, as a share of the user program's time
//   crash to end    from the user program's crash to tandem's end by the same
//                   signal, with a jury that reads until the end of its input
//   time limit      under a per-process CPU limit (prlimit --cpu=2) and tandem's
//                   own 1 s: from the report of the time limit to tandem's end
//                   by the outer limit, tandem spinning on every processor
//                   against tandem kept to one processor (its affinity, as the
//                   spin of a single thread was), and the whole run against
//                   the bare program under the same outer limit
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sched.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "median.h"
#include "side_by_side.h"
#include "spawned_process.h"
#include "spawned_run.h"

namespace {

const std::string tandem_program = std::string(KIT_BIN_DIR) + "/tandem";
const std::string direct_program = std::string(KIT_BENCH_DIR) + "/direct_pair";
const std::string fixtures = std::string(KIT_FIXTURE_DIR) + "/";

using ended = support::spawned_run;

// Runs a program with its output to /dev/null and waits for it.
ended run(const std::vector<std::string>& words) { return support::spawn_and_wait(words); }

std::map<std::string, support::side_by_side> figures;

using support::median;

void measure(benchmark::State& state, const std::string& name, const std::string& jury,
             const std::string& user) {
  support::side_by_side& kept = figures[name];
  for (auto _ : state) {
    if (!kept.run_once({tandem_program, "0", "0", jury, user}, {direct_program, jury, user})) {
      state.SkipWithError("a run failed");
    }
    state.SetIterationTime(kept.launched_wall.back());
  }
  state.counters["direct_ms"] = median(kept.direct_wall) * 1000;
  state.counters["tandem_ms"] = median(kept.launched_wall) * 1000;
}

void ping_pong(benchmark::State& state) {
  measure(state, "ping-pong", fixtures + "talk_ping 100000", fixtures + "talk_pong");
}
void start_up(benchmark::State& state) {
  measure(state, "start-up", fixtures + "exit_with 0", fixtures + "exit_with 0");
}
void supervision(benchmark::State& state) {
  measure(state, "supervision", fixtures + "exit_with 0", fixtures + "spin 2000");
}

// The crash time that the user program wrote: CLOCK_MONOTONIC, the clock of
// steady_clock.
std::vector<double> crash_to_end_ms;

void crash_to_end(benchmark::State& state) {
  const std::string stamp_file = std::string(KIT_BENCH_DIR) + "/crash_stamp";
  for (auto _ : state) {
    std::remove(stamp_file.c_str());
    const ended run_end = run({tandem_program, "2s", "0", fixtures + "read_to_end",
                               fixtures + "stamp_and_crash " + stamp_file});
    if (!WIFSIGNALED(run_end.status) || WTERMSIG(run_end.status) != SIGSEGV) {
      state.SkipWithError("tandem did not end by SIGSEGV");
      break;
    }
    long long crash_ns = 0;
    if (FILE* stamp = std::fopen(stamp_file.c_str(), "r")) {
      if (std::fscanf(stamp, "%lld", &crash_ns) != 1) crash_ns = 0;
      std::fclose(stamp);
    }
    if (crash_ns == 0) {
      state.SkipWithError("no crash time");
      break;
    }
    const double latency =
        (std::chrono::duration<double>(run_end.end.time_since_epoch()).count() - crash_ns / 1e9);
    state.SetIterationTime(latency);
    crash_to_end_ms.push_back(latency * 1000);
  }
  state.counters["median_ms"] = median(crash_to_end_ms);
}

// One run under `prlimit --cpu=2`, its output read line by line: when the line
// that follows the time-limit report came, and when the run ended.
struct limited_end {
  double report_to_end_ms = -1;  // -1: no report line
  double wall_ms = 0;
  int status = 0;
};

limited_end run_under_cpu_limit(const std::vector<std::string>& words, bool one_processor) {
  std::vector<std::string> copies = {"prlimit", "--cpu=2"};
  copies.insert(copies.end(), words.begin(), words.end());
  const std::vector<char*> argv = support::argv_of(copies);
  int output[2];
  limited_end result;
  if (::pipe2(output, O_CLOEXEC) != 0) return result;
  cpu_set_t first;
  CPU_ZERO(&first);
  CPU_SET(0, &first);
  const auto start = std::chrono::steady_clock::now();
  const pid_t pid = ::fork();
  if (pid == 0) {
    // A session of its own is a scheduling group of its own, and its weight
    // (raised where the benchmark may) gives the run the processors as a
    // judging machine would, however busy the other groups keep them: a group
    // gets its share of the processors whatever number of threads it runs.
    ::setsid();
    const int group = ::open("/proc/self/autogroup", O_WRONLY | O_CLOEXEC);
    if (group >= 0) {
      (void)!::write(group, "-20", 3);
      ::close(group);
    }
    if (one_processor) ::sched_setaffinity(0, sizeof first, &first);
    ::dup2(output[1], STDOUT_FILENO);
    ::execvp(argv[0], argv.data());
    ::_exit(127);
  }
  ::close(output[1]);
  std::string text;
  std::chrono::steady_clock::time_point reported{};
  char buffer[4096];
  for (ssize_t got; (got = ::read(output[0], buffer, sizeof buffer)) != 0;) {
    if (got < 0) {
      if (errno == EINTR) continue;
      break;
    }
    text.append(buffer, static_cast<std::size_t>(got));
    if (reported == std::chrono::steady_clock::time_point{} &&
        text.find("Simulating time limit\n") != std::string::npos) {
      reported = std::chrono::steady_clock::now();
    }
  }
  ::close(output[0]);
  ::waitpid(pid, &result.status, 0);
  const auto end = std::chrono::steady_clock::now();
  result.wall_ms = std::chrono::duration<double, std::milli>(end - start).count();
  if (reported != std::chrono::steady_clock::time_point{}) {
    result.report_to_end_ms = std::chrono::duration<double, std::milli>(end - reported).count();
  }
  return result;
}

std::vector<double> every_to_end_ms, one_to_end_ms, every_wall_ms, one_wall_ms, bare_wall_ms;

void time_limit(benchmark::State& state) {
  const std::vector<std::string> supervised = {tandem_program, "1s", "0",
                                               fixtures + "jury_exit_after 0 0", fixtures + "spin"};
  for (auto _ : state) {
    const limited_end every = run_under_cpu_limit(supervised, false);
    const limited_end one = run_under_cpu_limit(supervised, true);
    const limited_end bare = run_under_cpu_limit({fixtures + "spin"}, false);
    if (every.report_to_end_ms < 0 || one.report_to_end_ms < 0 || !WIFSIGNALED(every.status) ||
        !WIFSIGNALED(bare.status)) {
      state.SkipWithError("a run did not end by its CPU limit after a time limit");
      break;
    }
    state.SetIterationTime(every.report_to_end_ms / 1000);
    every_to_end_ms.push_back(every.report_to_end_ms);
    one_to_end_ms.push_back(one.report_to_end_ms);
    every_wall_ms.push_back(every.wall_ms);
    one_wall_ms.push_back(one.wall_ms);
    bare_wall_ms.push_back(bare.wall_ms);
  }
  state.counters["every_ms"] = median(every_to_end_ms);
  state.counters["one_ms"] = median(one_to_end_ms);
}

BENCHMARK(ping_pong)->UseManualTime()->Iterations(9)->Unit(benchmark::kMillisecond);
BENCHMARK(start_up)->UseManualTime()->Iterations(101)->Unit(benchmark::kMillisecond);
BENCHMARK(supervision)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK(crash_to_end)->UseManualTime()->Iterations(51)->Unit(benchmark::kMillisecond);
BENCHMARK(time_limit)->UseManualTime()->Iterations(7)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();

  // Medians over the iterations, so that a stray slow run weighs nothing.
  if (figures.count("ping-pong")) {
    const support::side_by_side& f = figures["ping-pong"];
    const double tandem = median(f.launched_wall);
    const double direct = median(f.direct_wall);
    std::printf(
        "ping-pong, 100000 exchanges: tandem %.3f s, direct %.3f s, ratio %.3fx "
        "(target at most 1.05x)\n",
        tandem, direct, tandem / direct);
  }
  if (figures.count("start-up")) support::print_start_up(figures["start-up"], "tandem", 1.5, 2);
  if (figures.count("supervision")) {
    // The direct run's processor time is the two programs' own; what tandem
    // adds to it is its own supervision.
    const support::side_by_side& f = figures["supervision"];
    const double programs = median(f.direct_cpu);
    const double own = median(f.launched_cpu) - programs;
    std::printf(
        "supervision: tandem's own processor time %.1f ms while the programs used "
        "%.0f ms: %.2f%% (target under 1%%)\n",
        own * 1000, programs * 1000, 100 * own / programs);
  }
  if (!crash_to_end_ms.empty()) {
    std::printf(
        "crash to end: tandem ended by the same signal %.1f ms after the user program's crash "
        "(median; worst %.1f ms; target under 50 ms)\n",
        median(crash_to_end_ms), *std::max_element(crash_to_end_ms.begin(), crash_to_end_ms.end()));
  }
  if (!every_to_end_ms.empty()) {
    std::printf(
        "time limit under prlimit --cpu=2, tandem 1s: from the report to tandem's end %.0f ms "
        "spinning on every processor, %.0f ms on one: %.2fx sooner (target at least 1.5x on two "
        "processors)\n"
        "whole run: bare program %.0f ms, tandem %.0f ms (on one processor %.0f ms)\n",
        median(every_to_end_ms), median(one_to_end_ms),
        median(one_to_end_ms) / median(every_to_end_ms), median(bare_wall_ms),
        median(every_wall_ms), median(one_wall_ms));
  }
  return 0;
}
