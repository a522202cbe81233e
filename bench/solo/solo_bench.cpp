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
#include "spawned_run.h"

namespace {

const std::string solo_program = std::string(KIT_BIN_DIR) + "/solo";
const std::string direct_program = std::string(KIT_BENCH_DIR) + "/direct_one";
const std::string fixtures = std::string(KIT_FIXTURE_DIR) + "/";

struct side_by_side {
  std::vector<double> direct_wall, solo_wall, direct_cpu, solo_cpu;
};
std::map<std::string, side_by_side> figures;

using support::median;

// Every iteration runs both sides, back to back and in turns, so that a
// change in the machine's load touches both alike.
void measure(benchmark::State& state, const std::string& name,
             const std::vector<std::string>& program) {
  side_by_side& kept = figures[name];
  std::vector<std::string> supervised_words = {solo_program, "--quiet", "--"};
  supervised_words.insert(supervised_words.end(), program.begin(), program.end());
  std::vector<std::string> direct_words = {direct_program};
  direct_words.insert(direct_words.end(), program.begin(), program.end());
  bool solo_first = false;
  for (auto _ : state) {
    support::spawned_run direct;
    support::spawned_run supervised;
    solo_first = !solo_first;
    if (solo_first) supervised = support::spawn_and_wait(supervised_words);
    direct = support::spawn_and_wait(direct_words);
    if (!solo_first) supervised = support::spawn_and_wait(supervised_words);
    if (direct.status != 0 || supervised.status != 0) state.SkipWithError("a run failed");
    state.SetIterationTime(supervised.wall_seconds);
    kept.direct_wall.push_back(direct.wall_seconds);
    kept.solo_wall.push_back(supervised.wall_seconds);
    kept.direct_cpu.push_back(direct.cpu_seconds);
    kept.solo_cpu.push_back(supervised.cpu_seconds);
  }
  state.counters["direct_ms"] = median(kept.direct_wall) * 1000;
  state.counters["solo_ms"] = median(kept.solo_wall) * 1000;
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
  if (figures.count("start-up")) {
    // Processor time of the whole tree (the launcher and the program, all
    // waited for), as an outer judge counts it.
    const side_by_side& f = figures["start-up"];
    const double solo = median(f.solo_wall) * 1000;
    const double direct = median(f.direct_wall) * 1000;
    const double solo_cpu = median(f.solo_cpu) * 1000;
    const double direct_cpu = median(f.direct_cpu) * 1000;
    std::printf(
        "start-up: solo %.2f ms, direct %.2f ms, overhead %+.2f ms (target at most +1 ms)\n"
        "start-up CPU (user+system, whole tree): solo %.2f ms, direct %.2f ms, overhead "
        "%+.2f ms (target at most +1.5 ms)\n",
        solo, direct, solo - direct, solo_cpu, direct_cpu, solo_cpu - direct_cpu);
  }
  if (figures.count("cpu-bound")) {
    const side_by_side& f = figures["cpu-bound"];
    const double solo = median(f.solo_wall);
    const double direct = median(f.direct_wall);
    std::printf(
        "CPU-bound 2 s program: solo %.3f s, direct %.3f s, ratio %.4fx (target at most 1.01x)\n",
        solo, direct, solo / direct);
    // The processor time of the whole tree does not move with the machine's
    // load as the wall time does: on a busy machine it is the steadier figure.
    const double solo_cpu = median(f.solo_cpu);
    const double direct_cpu = median(f.direct_cpu);
    std::printf(
        "CPU-bound 2 s program, CPU of the whole tree: solo %.3f s, direct %.3f s, "
        "ratio %.4fx\n",
        solo_cpu, direct_cpu, solo_cpu / direct_cpu);
  }
  return 0;
}
