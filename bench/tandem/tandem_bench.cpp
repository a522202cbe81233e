// tandem against direct_pair, which wires the same two programs without any
// supervision, measured side by side in one run:
//   ping-pong       100,000 request/response lines; wall time, as a ratio
//   start-up        two programs that end at once; wall time, as a difference
//   supervision     tandem's own processor time while the user program
//                   computes for 2 s, as a share of the user program's time
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace {

const std::string tandem_program = std::string(KIT_BIN_DIR) + "/tandem";
const std::string direct_program = std::string(KIT_BIN_DIR) + "/direct_pair";
const std::string fixtures = std::string(KIT_FIXTURE_DIR) + "/";

struct ended {
  double wall_seconds = 0;
  double cpu_seconds = 0;  // the launcher's and every program it waited for
  int status = 0;
};

// Runs a program with its output to /dev/null and waits for it.
ended run(const std::vector<std::string>& words) {
  std::vector<char*> argv;
  std::vector<std::string> copies = words;
  for (std::string& word : copies) argv.push_back(word.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  const auto start = std::chrono::steady_clock::now();
  pid_t pid = -1;
  ended result;
  if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) {
    result.status = -1;
    return result;
  }
  posix_spawn_file_actions_destroy(&actions);
  rusage usage{};
  wait4(pid, &result.status, 0, &usage);
  result.wall_seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  const auto seconds = [](const timeval& time) { return time.tv_sec + time.tv_usec / 1e6; };
  result.cpu_seconds = seconds(usage.ru_utime) + seconds(usage.ru_stime);
  return result;
}

ended run_pair(bool supervised, const std::string& jury, const std::string& user) {
  if (supervised) return run({tandem_program, "0", "0", jury, user});
  return run({direct_program, jury, user});
}

void measure(benchmark::State& state, const std::string& jury, const std::string& user) {
  const bool supervised = state.range(0) != 0;
  double cpu = 0;
  for (auto _ : state) {
    const ended result = run_pair(supervised, jury, user);
    if (result.status != 0) state.SkipWithError("a run failed");
    state.SetIterationTime(result.wall_seconds);
    cpu += result.cpu_seconds;
  }
  state.counters["cpu_s"] = benchmark::Counter(cpu, benchmark::Counter::kAvgIterations);
}

void ping_pong(benchmark::State& state) {
  measure(state, fixtures + "talk_ping 100000", fixtures + "talk_pong");
}
void start_up(benchmark::State& state) {
  measure(state, fixtures + "exit_with 0", fixtures + "exit_with 0");
}
void supervision(benchmark::State& state) {
  measure(state, fixtures + "exit_with 0", fixtures + "spin 2000");
}

// Argument 0: direct_pair, 1: tandem; the two alternate so that a change in
// the machine's load touches both.
BENCHMARK(ping_pong)
    ->ArgName("tandem")
    ->Arg(0)
    ->Arg(1)
    ->UseManualTime()
    ->Iterations(3)
    ->Repetitions(3)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(start_up)
    ->ArgName("tandem")
    ->Arg(0)
    ->Arg(1)
    ->UseManualTime()
    ->Iterations(40)
    ->Repetitions(3)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(supervision)
    ->ArgName("tandem")
    ->Arg(0)
    ->Arg(1)
    ->UseManualTime()
    ->Iterations(2)
    ->Repetitions(2)
    ->Unit(benchmark::kMillisecond);

// Keeps the median of every benchmark as it is printed.
class median_keeper : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      if (run.aggregate_name != "median") continue;
      const std::string name = run.run_name.function_name + "/" + run.run_name.args;
      wall[name] = run.GetAdjustedRealTime() / 1000.0;  // ms to s
      const auto cpu_counter = run.counters.find("cpu_s");
      if (cpu_counter != run.counters.end()) cpu[name] = cpu_counter->second.value;
    }
  }
  std::map<std::string, double> wall;
  std::map<std::string, double> cpu;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  median_keeper reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();

  auto& wall = reporter.wall;
  auto& cpu = reporter.cpu;
  if (wall.count("ping_pong/tandem:0") && wall.count("ping_pong/tandem:1")) {
    std::printf(
        "ping-pong, 100000 exchanges: tandem %.3f s, direct %.3f s, ratio %.3fx "
        "(target at most 1.05x)\n",
        wall["ping_pong/tandem:1"], wall["ping_pong/tandem:0"],
        wall["ping_pong/tandem:1"] / wall["ping_pong/tandem:0"]);
  }
  if (wall.count("start_up/tandem:0") && wall.count("start_up/tandem:1")) {
    std::printf(
        "start-up: tandem %.2f ms, direct %.2f ms, overhead %+.2f ms "
        "(target at most +5 ms)\n",
        wall["start_up/tandem:1"] * 1000, wall["start_up/tandem:0"] * 1000,
        (wall["start_up/tandem:1"] - wall["start_up/tandem:0"]) * 1000);
  }
  if (cpu.count("supervision/tandem:0") && cpu.count("supervision/tandem:1")) {
    // The direct run's processor time is the two programs' own; what tandem
    // adds to it is its own supervision.
    const double programs = cpu["supervision/tandem:0"];
    const double own = cpu["supervision/tandem:1"] - programs;
    std::printf(
        "supervision: tandem's own processor time %.1f ms while the user program "
        "used %.0f ms: %.2f%% (target under 1%%)\n",
        own * 1000, programs * 1000, 100 * own / programs);
  }
  return 0;
}
