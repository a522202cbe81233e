// What a memory group holds and what it costs, side by side in one run:
//   each hiding attack (outrun: fresh memory as fast as one thread touches it;
//   a memory file and a /dev/shm file written, never mapped; page tables)
//   under a 64 MiB limit, several runs each: with a group, the most its group
//   ever held (the kernel's own high-water mark, page cache included) against
//   the limit (goal: never above it) and the outcome; without a group, the
//   reported peak and the outcome, for comparison;
//   the start of a trivial program (exit_with 0) with a 64 MiB limit, with a
//   group and without, in turns: the caller's processor time per run (the
//   supervisor's: making, setting, reading and removing the group) and the
//   wall time (goal: at most +0.5 ms of processor time); and the same as the
//   first call of a fresh process (as in `tandem`, which makes one run per
//   process), where finding the place for groups comes on top.
//
// Usage: memory_cgroup_bench [runs of each attack] [starts]   (default 5, 400)

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "built_programs.h"
#include "clocks.h"
#include "invoke/invoke_on.h"
#include "median.h"
#include "platform/memory_cgroup.h"

namespace {

using support::median;

constexpr std::uint32_t mib = 1024 * 1024;
constexpr std::uint32_t limit = 64 * mib;

std::uint64_t group_peak = 0;  // of the latest group removed

void note_group_peak(platform::memory_cgroup& group) {
  group_peak = group.peak_usage().value_or(0);
}

const char* outcome_name(std::int32_t outcome) {
  switch (outcome) {
    case INVOKE_OK:
      return "ok";
    case INVOKE_MEMORY_LIMIT:
      return "memory limit";
    case INVOKE_CRASH:
      return "crash";
    case INVOKE_FAILED:
      return "failed";
    default:
      return "other";
  }
}

// A run with its memory group (whose peak is noted as it ends, with
// `note_peak`), or on a host where none is made.
invoke_result run(const std::string& command, bool grouped, bool note_peak = false) {
  invoke_entry::start_conditions conditions{platform::probed_host(), {}};
  conditions.on.groups_where_found = grouped;
  if (note_peak) conditions.trial.group_end_watcher = note_group_peak;
  invoke_params params{};
  params.memory_limit = limit;
  params.time_limit = 20'000;
  invoke_result result{};
  invoke_entry::invoke_on(conditions, command.c_str(), nullptr, &params, &result, nullptr);
  if (result.outcome == INVOKE_FAILED) {
    std::fprintf(stderr, "%s: %s\n", command.c_str(), result.text ? result.text : "");
    std::exit(1);
  }
  std::free(result.text);
  return result;
}

double own_cpu_us() { return support::cpu_ms(RUSAGE_SELF) * 1e3; }

// The processor time of the first call in a fresh process: this program
// started anew with --first-call makes one run and prints its own time.
double first_call_cpu_us(bool grouped) {
  int ends[2];
  if (pipe(ends) != 0) std::exit(1);
  const pid_t child = fork();
  if (child < 0) std::exit(1);
  if (child == 0) {
    dup2(ends[1], 1);
    execl("/proc/self/exe", "memory_cgroup_bench", "--first-call", grouped ? "1" : "0",
          static_cast<char*>(nullptr));
    _exit(127);
  }
  close(ends[1]);
  char text[64] = {};
  const ssize_t length = read(ends[0], text, sizeof text - 1);
  close(ends[0]);
  int status = 0;
  waitpid(child, &status, 0);
  if (length <= 0 || status != 0) std::exit(1);
  return std::atof(text);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 2 && std::string(argv[1]) == "--first-call") {
    const double before = own_cpu_us();
    run(support::fixture("exit_with 0"), std::string(argv[2]) == "1");
    std::printf("%.1f\n", own_cpu_us() - before);
    return 0;
  }
  const int attack_runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
  const int starts = argc > 2 ? std::max(1, std::atoi(argv[2])) : 400;
  const auto& site = platform::memory_cgroup_site();
  if (!site) {
    std::printf("no memory cgroup can be made here: nothing to measure\n");
    return 0;
  }
  std::printf("groups in %s (cgroup %s), limit %u MiB\n", site->directory.c_str(),
              site->version == platform::cgroup_version::v1 ? "v1" : "v2", limit / mib);

  const std::string shm = "/dev/shm/memory-cgroup-bench-" + std::to_string(getpid());
  struct attack {
    const char* name;
    std::string command;
  };
  const std::vector<attack> attacks = {
      {"outrun", support::fixture("memory_hide outrun")},
      {"memory file 256 MiB", support::fixture("memory_hide memfd 256")},
      {"/dev/shm file 256 MiB", support::fixture("memory_hide shm " + shm + " 256")},
      {"page tables 128 MiB", support::fixture("memory_hide pagetables 128")},
  };
  bool all_held = true;
  for (const attack& each : attacks) {
    std::uint64_t most_held = 0;
    std::uint32_t sampled_peak = 0;
    int grouped_limits = 0, sampled_limits = 0;
    for (int i = 0; i < attack_runs; ++i) {
      group_peak = 0;
      const invoke_result grouped = run(each.command, true, true);
      unlink(shm.c_str());
      most_held = std::max(most_held, group_peak);
      grouped_limits += grouped.outcome == INVOKE_MEMORY_LIMIT;
      const invoke_result sampled = run(each.command, false);
      unlink(shm.c_str());
      sampled_peak = std::max(sampled_peak, sampled.peak_memory);
      sampled_limits += sampled.outcome == INVOKE_MEMORY_LIMIT;
      if (grouped.outcome != INVOKE_MEMORY_LIMIT) {
        std::printf("  %s with a group: %s\n", each.name, outcome_name(grouped.outcome));
      }
    }
    const bool held = most_held <= limit && grouped_limits == attack_runs;
    all_held = all_held && held;
    std::printf(
        "%-22s with a group: most held %6.1f MiB (%.3fx the limit), memory limit %d/%d %s\n"
        "%-22s without:      largest peak %6.1f MiB (%.3fx), memory limit %d/%d\n",
        each.name, most_held / double(mib), most_held / double(limit), grouped_limits, attack_runs,
        held ? "ok" : "MISSED", "", sampled_peak / double(mib), sampled_peak / double(limit),
        sampled_limits, attack_runs);
  }
  std::printf("every group held at most the limit, every run a memory limit: %s\n",
              all_held ? "ok" : "MISSED");

  const std::string trivial = support::fixture("exit_with 0");
  run(trivial, true);
  run(trivial, false);
  std::vector<double> with_cpu, without_cpu, with_wall, without_wall;
  for (int i = 0; i < starts; ++i) {
    for (const bool grouped : {true, false}) {
      const double cpu_before = own_cpu_us();
      const double wall_before = support::monotonic_ms();
      run(trivial, grouped);
      (grouped ? with_cpu : without_cpu).push_back(own_cpu_us() - cpu_before);
      (grouped ? with_wall : without_wall).push_back((support::monotonic_ms() - wall_before) * 1e3);
    }
  }
  const double cpu_cost = median(with_cpu) - median(without_cpu);
  const double wall_cost = median(with_wall) - median(without_wall);
  std::printf("start without a group: supervisor cpu %7.1f us, wall %7.1f us\n",
              median(without_cpu), median(without_wall));
  std::printf("start with a group:    supervisor cpu %7.1f us, wall %7.1f us\n", median(with_cpu),
              median(with_wall));
  std::printf("group cost: cpu %+.1f us (goal: at most +500), wall %+.1f us %s\n", cpu_cost,
              wall_cost, cpu_cost <= 500 ? "ok" : "MISSED");

  std::vector<double> first_with, first_without;
  const int fresh = std::max(1, starts / 8);
  for (int i = 0; i < fresh; ++i) {
    first_with.push_back(first_call_cpu_us(true));
    first_without.push_back(first_call_cpu_us(false));
  }
  std::printf("first call of a process: cpu %7.1f us with a group, %7.1f us without: %+.1f us\n",
              median(first_with), median(first_without),
              median(first_with) - median(first_without));
  return 0;
}
