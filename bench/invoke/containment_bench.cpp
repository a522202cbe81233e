// What the containment costs at the start: a trivial program (exit_with 0)
// supervised by invoke with the containment and without it, in turns in one
// run, and a bare posix_spawn of it for reference. Prints the medians of the
// wall time of one call and of the processor time it took (the caller's and
// the program's: user + system), and the containment's share of both; the
// same for the containment of a kernel without Landlock's signal scope (its
// longer seccomp filter), and the filters' lengths.
//
// Usage: containment_bench [runs]   (default 400 of each)

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "built_programs.h"
#include "invoke/invoke_on.h"
#include "median.h"
#include "platform/containment.h"
#include "supervised_start.h"

extern char** environ;

namespace {

using support::median;

const std::string program = support::fixture("exit_with");

void bare() {
  char* arguments[] = {const_cast<char*>(program.c_str()), nullptr};
  pid_t pid = 0;
  if (posix_spawn(&pid, program.c_str(), nullptr, nullptr, arguments, environ) != 0) std::exit(1);
  waitpid(pid, nullptr, 0);
}

// The seccomp filter's length in instructions.
unsigned filter_length(bool without_signal_scope, bool children_allowed) {
  platform::host on = platform::probed_host();
  if (without_signal_scope) on.signal_scope = false;
  platform::containment contained;
  const int error = contained.prepare(on, children_allowed);
  return error == 0 ? contained.install().filter.len : 0;
}

// Started as invoke starts it, or without the containment, or on a host
// whose Landlock has no signal scope.
void supervised(bool contained, bool without_signal_scope = false) {
  invoke_entry::start_conditions conditions{platform::probed_host(), {}};
  conditions.trial.uncontained = !contained;
  if (without_signal_scope) conditions.on.signal_scope = false;
  support::start_or_exit(program, 0,
                         [&](const char* line, const char* folder, const invoke_params* params,
                             invoke_result* result, invoke_callback callback) {
                           invoke_entry::invoke_on(conditions, line, folder, params, result,
                                                   callback);
                         });
}

}  // namespace

int main(int argc, char** argv) {
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 400;
  support::start_series without, with, fallback, spawned;
  supervised(true);  // the filters that every run shares are built once
  for (int i = 0; i < runs; ++i) {
    with.measure([] { supervised(true); });
    without.measure([] { supervised(false); });
    fallback.measure([] { supervised(true, true); });
    spawned.measure(bare);
  }
  support::print_medians(34, "posix_spawn, bare", spawned);
  support::print_medians(34, "invoke without containment", without);
  support::print_medians(34, "invoke with containment", with);
  support::print_medians(34, "invoke with containment, fallback", fallback);
  std::printf(
      "seccomp filter: %u instructions; without the signal scope %u (children allowed %u)\n",
      filter_length(false, false), filter_length(true, false), filter_length(true, true));
  std::printf("fallback containment cost: wall %+.1f us, cpu %+.1f us\n",
              median(fallback.wall) - median(without.wall),
              median(fallback.cpu) - median(without.cpu));
  const double wall_cost = median(with.wall) - median(without.wall);
  const double cpu_cost = median(with.cpu) - median(without.cpu);
  std::printf(
      "containment cost: wall %+.1f us, cpu %+.1f us (goal: a few hundred us, at most 500) %s\n",
      wall_cost, cpu_cost, wall_cost <= 500 && cpu_cost <= 500 ? "ok" : "MISSED");
  return 0;
}
