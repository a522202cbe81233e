// Times whole runs of grotto and of the closed-form baseline on n = 20 (699,050
// steps), both in the same scratch folder and in the same run, repetitions of the two
// interleaved at random, and prints the ratio of their median times. The goal is a
// ratio of at most 1.3.

#include <benchmark/benchmark.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "median.h"
#include "scratch_directory.h"

extern char** environ;

namespace {

constexpr double kTargetRatio = 1.3;

// Runs a program in the current folder, without arguments, and waits for it.
void run_program(const char* path) {
  char* const argv[] = {const_cast<char*>(path), nullptr};
  pid_t child = 0;
  if (posix_spawn(&child, path, nullptr, nullptr, argv, environ) != 0) {
    std::fprintf(stderr, "cannot start %s\n", path);
    std::exit(1);
  }
  int status = 0;
  while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    std::fprintf(stderr, "%s failed\n", path);
    std::exit(1);
  }
}

std::string read_answer() {
  std::ifstream file("cave.out", std::ios::binary);
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}

void BM_Grotto(benchmark::State& state) {
  for (auto _ : state) run_program(GROTTO_PATH);
}

void BM_Baseline(benchmark::State& state) {
  for (auto _ : state) run_program(BASELINE_PATH);
}

BENCHMARK(BM_Grotto)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Baseline)->UseRealTime()->Unit(benchmark::kMillisecond);

// Shows the usual table and keeps each benchmark's median time per iteration (in
// milliseconds, the unit both are reported in).
class CollectingReporter : public benchmark::ConsoleReporter {
 public:
  CollectingReporter() : ConsoleReporter(isatty(STDOUT_FILENO) ? OO_ColorTabular : OO_Tabular) {}

  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      const std::string name = run.run_name.function_name;
      if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "median") {
        medians_[name] = run.GetAdjustedRealTime();
      } else if (run.run_type == Run::RT_Iteration) {
        singles_[name].push_back(run.GetAdjustedRealTime());
      }
    }
    ConsoleReporter::ReportRuns(runs);
  }

  // The median over the repetitions; without repetitions, the one run's time.
  double median_ms(const std::string& name) {
    if (const auto found = medians_.find(name); found != medians_.end()) return found->second;
    return support::median(singles_[name]);
  }

 private:
  std::map<std::string, double> medians_;
  std::map<std::string, std::vector<double>> singles_;
};

}  // namespace

int main(int argc, char** argv) {
  // Both programs answer cave.in in their working folder: give them a scratch one.
  const support::scratch_directory folder("grotto-bench");
  if (chdir(folder.path().c_str()) != 0) return 1;
  std::ofstream("cave.in") << "20\n";

  // The two must give the same bytes, or the comparison means nothing.
  run_program(BASELINE_PATH);
  const std::string expected = read_answer();
  run_program(GROTTO_PATH);
  if (read_answer() != expected) {
    std::fprintf(stderr, "grotto and the baseline disagree on n = 20\n");
    return 1;
  }

  // Defaults first, so that flags on the command line override them.
  std::vector<char*> arguments = {argv[0]};
  std::string repetitions = "--benchmark_repetitions=15";
  std::string interleave = "--benchmark_enable_random_interleaving=true";
  std::string aggregates = "--benchmark_report_aggregates_only=true";
  arguments.insert(arguments.end(), {repetitions.data(), interleave.data(), aggregates.data()});
  arguments.insert(arguments.end(), argv + 1, argv + argc);
  int count = static_cast<int>(arguments.size());
  benchmark::Initialize(&count, arguments.data());

  CollectingReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();

  const double grotto = reporter.median_ms("BM_Grotto");
  const double baseline = reporter.median_ms("BM_Baseline");
  if (grotto > 0 && baseline > 0) {
    std::printf(
        "n = 20, median of whole runs: grotto %.3f ms, baseline %.3f ms, ratio %.2f "
        "(goal <= %.1f)\n",
        grotto, baseline, grotto / baseline, kTargetRatio);
  }
  return 0;
}
