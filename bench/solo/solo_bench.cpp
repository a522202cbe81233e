// solo against direct_one, which starts the same program with posix_spawn and
// no supervision, measured side by side in one run:
//   start-up    a program that ends at once; wall time and processor time of
//               the whole tree, as differences
//   CPU-bound   a program that computes for 2 s; wall time and processor
//               time of the whole tree, as ratios
#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "median.h"
#include "side_by_side.h"

namespace {

const std::string solo_program = std::string(KIT_BIN_DIR) + "/solo";
const std::string direct_program = std::string(KIT_BENCH_DIR) + "/direct_one";
const std::string fixtures = std::string(KIT_FIXTURE_DIR) + "/";

std::map<std::string, support::side_by_side> figures;

using support::median;

void measure(benchmark::State& state, const std::string& name,
             const std::vector<std::string>& program) {
  support::side_by_side& kept = figures[name];
  std::vector<std::string> supervised_words = {solo_program, "--quiet", "--"};
  supervised_words.insert(supervised_words.end(), program.begin(), program.end());
  std::vector<std::string> direct_words = {direct_program};
  direct_words.insert(direct_words.end(), program.begin(), program.end());
  for (auto _ : state) {
    if (!kept.run_once(supervised_words, direct_words)) state.SkipWithError("a run failed");
    state.SetIterationTime(kept.launched_wall.back());
  }
  state.counters["direct_ms"] = median(kept.direct_wall) * 1000;
  state.counters["solo_ms"] = median(kept.launched_wall) * 1000;
}

void start_up(benchmark::State& state) { measure(state, "start-up", {fixtures + "exit_with"}); }
void cpu_bound(benchmark::State& state) {
  measure(state, "cpu-bound", {fixtures + "spin", "2000"});
}

BENCHMARK(start_up)->UseManualTime()->Iterations(201)->Unit(benchmark::kMillisecond);
BENCHMARK(cpu_bound)->UseManualTime()->Iterations(7)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();

  // Medians over the iterations, so that a stray slow run weighs nothing.
  if (figures.count("start-up")) support::print_start_up(figures["start-up"], "solo", 1, 1.5);
  if (figures.count("cpu-bound")) {
    const support::side_by_side& f = figures["cpu-bound"];
    const double solo = median(f.launched_wall);
    const double direct = median(f.direct_wall);
    std::printf(
        "CPU-bound 2 s program: solo %.3f s, direct %.3f s, ratio %.4fx (target at most 1.01x)\n",
        solo, direct, solo / direct);
    // The processor time of the whole tree does not move with the machine's
    // load as the wall time does: on a busy machine it is the steadier figure.
    const double solo_cpu = median(f.launched_cpu);
    const double direct_cpu = median(f.direct_cpu);
    std::printf(
        "CPU-bound 2 s program, CPU of the whole tree: solo %.3f s, direct %.3f s, "
        "ratio %.4fx\n",
        solo_cpu, direct_cpu, solo_cpu / direct_cpu);
  }
  return 0;
}
