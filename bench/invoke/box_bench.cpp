// What the box costs at the start: a trivial program (exit_with 0)
// supervised by invoke in its box, in a box that keeps the caller's network
// (no network namespace to make and tear down), in a box that keeps the
// caller's file system (no root of its own to build), and without a box
// (INVOKE_NO_BOX), in turns in one run. Prints the medians of the wall time of one call and of
// the processor time of the caller and its reaped children (the box's init,
// and through it the program), and the box's share of both. The kernel's own
// teardown of a network namespace runs later in a worker of its own and is
// not in these figures. Run it as root and as an unprivileged account (a
// user namespace of the box's own): `setpriv --reuid=... box_bench`.
//
// Usage: box_bench [runs]   (default 400 of each)

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "built_programs.h"
#include "median.h"
#include "supervised_start.h"

namespace {

using support::median;

const std::string program = support::fixture("exit_with");

void supervised(bool boxed, std::uint32_t flags = 0) {
  support::start_or_exit(program, boxed ? flags : flags | INVOKE_NO_BOX);
}

}  // namespace

int main(int argc, char** argv) {
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 400;
  support::start_series unboxed, boxed, shared_network, shared_files;
  supervised(true);
  for (int i = 0; i < runs; ++i) {
    boxed.measure([] { supervised(true); });
    unboxed.measure([] { supervised(false); });
    shared_network.measure([] { supervised(true, INVOKE_SHARE_NETWORK); });
    shared_files.measure([] { supervised(true, INVOKE_SHARE_FILES); });
  }
  std::printf("as %s (%s)\n", geteuid() == 0 ? "root" : "an unprivileged account",
              geteuid() == 0 ? "no user namespace" : "with a user namespace of its own");
  support::print_medians(36, "invoke without a box", unboxed);
  support::print_medians(36, "invoke in its box", boxed);
  support::print_medians(36, "invoke in a box with the network", shared_network);
  support::print_medians(36, "invoke in a box with the caller's files", shared_files);
  const double wall_cost = median(boxed.wall) - median(unboxed.wall);
  const double cpu_cost = median(boxed.cpu) - median(unboxed.cpu);
  std::printf("the network namespace: wall %+.1f us, cpu %+.1f us\n",
              median(boxed.wall) - median(shared_network.wall),
              median(boxed.cpu) - median(shared_network.cpu));
  std::printf("the root of its own: wall %+.1f us, cpu %+.1f us\n",
              median(boxed.wall) - median(shared_files.wall),
              median(boxed.cpu) - median(shared_files.cpu));
  std::printf("box cost: wall %+.1f us, cpu %+.1f us (goal: at most +1000 each) %s\n", wall_cost,
              cpu_cost, wall_cost <= 1000 && cpu_cost <= 1000 ? "ok" : "MISSED");
  return 0;
}
