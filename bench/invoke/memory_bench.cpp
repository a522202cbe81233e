// The memory limit where it rests on sampling (no memory cgroup), with the
// goals beside each figure, all in one run:
//   a program that grows as fast as one thread can, under a 256 MiB limit:
//   its peak when stopped, against the limit (goal <= 1.10)
//   the same with two threads (goal <= 1.15)
//   the supervisor's own CPU time while a program sits at 94% of a 256 MiB
//   limit and computes for 2 s, against the program's CPU time (goal <= 2%),
//   beside the same program without a memory limit (the 100 ms polls alone)
// Runs alternate, and medians are compared, so that a busy moment of the
// machine weighs on every side alike; the worst peak is printed too.
//
// Usage: memory_bench [repetitions]   (default 5)

#include <sys/resource.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "built_programs.h"
#include "clocks.h"
#include "invoke/invoke_on.h"
#include "median.h"

namespace {

using support::fixture;
using support::median;

constexpr std::uint32_t mib = 1024 * 1024;
constexpr std::uint32_t limit = 256 * mib;

invoke_result invoked(const std::string& command_line, std::uint32_t memory_limit) {
  invoke_params params{};
  params.memory_limit = memory_limit;
  params.time_limit = 60'000;
  invoke_result result{};
  // On a host where no memory group is made: the limit by sampling alone.
  invoke_entry::start_conditions sampled{platform::probed_host(), {}};
  sampled.on.groups_where_found = false;
  invoke_entry::invoke_on(sampled, command_line.c_str(), nullptr, &params, &result, nullptr);
  std::free(result.text);
  return result;
}

const char* verdict(bool met) { return met ? "met" : "MISSED"; }

}  // namespace

int main(int argc, char** argv) {
  const int repetitions = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;

  std::vector<double> one, two, watched, polled;
  for (int i = 0; i < repetitions; ++i) {
    for (const int threads : {1, 2}) {
      const invoke_result result =
          invoked(fixture("peak_attack grow 4096 " + std::to_string(threads)), limit);
      if (result.outcome != INVOKE_MEMORY_LIMIT) {
        std::fprintf(stderr, "grow with %d threads: outcome %d\n", threads, result.outcome);
        return 1;
      }
      (threads == 1 ? one : two).push_back(static_cast<double>(result.peak_memory) / limit);
    }
    // 240 MiB touched and the program's own pages: about 94% of the limit.
    for (const std::uint32_t memory_limit : {limit, 0u}) {
      const double before = support::cpu_ms(RUSAGE_SELF);
      const invoke_result result = invoked(fixture("peak_attack sit 240 2000"), memory_limit);
      const double own = support::cpu_ms(RUSAGE_SELF) - before;
      if (result.outcome != INVOKE_OK) {
        std::fprintf(stderr, "sit: outcome %d\n", result.outcome);
        return 1;
      }
      (memory_limit != 0 ? watched : polled).push_back(own / result.cpu_time);
    }
  }

  const double one_peak = median(one), two_peak = median(two);
  std::printf("%-52s %8s %8s %8s %s\n", "", "median", "worst", "goal", "");
  std::printf("%-52s %8.3f %8.3f %8.2f %s\n", "one thread outruns: peak / 256 MiB limit", one_peak,
              *std::max_element(one.begin(), one.end()), 1.10, verdict(one_peak <= 1.10));
  std::printf("%-52s %8.3f %8.3f %8.2f %s\n", "two threads outrun: peak / 256 MiB limit", two_peak,
              *std::max_element(two.begin(), two.end()), 1.15, verdict(two_peak <= 1.15));
  const double share = median(watched), base = median(polled);
  std::printf("%-52s %7.2f%% %7.2f%% %7.0f%% %s\n",
              "at 94% of the limit: supervisor CPU / program CPU", share * 100,
              *std::max_element(watched.begin(), watched.end()) * 100, 2.0, verdict(share <= 0.02));
  std::printf("%-52s %7.2f%% %7.2f%%\n", "  the same without a memory limit (100 ms polls)",
              base * 100, *std::max_element(polled.begin(), polled.end()) * 100);
  return 0;
}
