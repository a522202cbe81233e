// What a traced event costs a thread-heavy program: `threads together N`
// starts N threads that all live at once (met at a barrier, then joined), so
// that each creation and each end is an event of the supervisor while N
// tracees are there. The program runs bare and under each command, in turns
// (every variant once per round, the order turned each round, so that the
// machine's load touches them alike); the medians of the wall times are
// compared with the bare run's:
//   tandem        the program as tandem's user program (in its box)
//   solo          as the caller (root: a box without a user namespace)
//   solo, nobody  as an unprivileged account (a box with a user namespace of
//                 its own), when the caller is root and setpriv is there
//   solo, nobody, no box   the same in a user namespace that allows no
//                 nested one, where the box is refused and the run goes on
//                 without it (the share of the box), when unshare is there
// Goals: at most 3x bare at 10,000 threads and 1.7x at 2,000.
//
// Usage: live_threads_bench [rounds] [--old=DIR]
//   rounds  default 5
//   DIR     the bin folder of another build (tandem and solo): its commands
//           run in the same turns, so that a change is measured old vs new
//           in one run

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "median.h"
#include "spawned_run.h"

namespace {

const std::string fixtures = std::string(KIT_FIXTURE_DIR) + "/";

struct variant {
  std::string name;
  std::vector<std::string> prefix;  // the words before the program's own
  std::vector<double> wall;         // seconds, one a round
  std::vector<double> cpu;          // seconds of the whole tree, one a round
};

// Runs as the unprivileged account nobody.
const std::vector<std::string> as_nobody = {"setpriv", "--reuid=65534", "--regid=65534",
                                            "--clear-groups"};

std::vector<std::string> joined(std::vector<std::string> first,
                                const std::vector<std::string>& second) {
  first.insert(first.end(), second.begin(), second.end());
  return first;
}

// `solo` from `bin` in a user namespace of nobody's in which no further user
// namespace may be made: the box is refused as on a kernel that forbids it.
// The shell gets the namespace's capabilities only to write the limit, and
// solo none.
std::vector<std::string> solo_without_box(const std::string& bin) {
  return joined(as_nobody,
                {"unshare", "--user", "--map-current-user", "--keep-caps", "sh", "-c",
                 "echo 0 > /proc/sys/user/max_user_namespaces && exec setpriv --inh-caps=-all "
                 "--ambient-caps=-all \"$0\" --quiet -- \"$@\"",
                 bin + "/solo"});
}

// The commands of the build in `bin`, each name followed by `label`.
void add_commands(std::vector<variant>& variants, const std::string& bin, std::string_view label) {
  const std::string tail(label);
  variants.push_back(
      {"tandem" + tail, {bin + "/tandem", "0", "0", fixtures + "exit_with 0"}, {}, {}});
  variants.push_back({"solo" + tail, {bin + "/solo", "--quiet", "--"}, {}, {}});
  const bool root = geteuid() == 0 && access("/usr/bin/setpriv", X_OK) == 0;
  if (!root) return;
  variants.push_back(
      {"solo, nobody" + tail, joined(as_nobody, {bin + "/solo", "--quiet", "--"}), {}, {}});
  if (access("/usr/bin/unshare", X_OK) == 0) {
    variants.push_back({"solo, nobody, no box" + tail, solo_without_box(bin), {}, {}});
  }
}

// tandem takes its user program as one command line; solo takes words.
std::vector<std::string> words_of(const variant& each, const std::vector<std::string>& program) {
  if (each.prefix.empty()) return program;
  if (each.prefix.front().ends_with("/tandem")) {
    std::string line;
    for (const std::string& word : program) line += (line.empty() ? "" : " ") + word;
    return joined(each.prefix, {line});
  }
  return joined(each.prefix, program);
}

bool measure(int threads, double goal, int rounds, const std::string& old_bin) {
  std::vector<variant> variants = {{"bare", {}, {}, {}}};
  add_commands(variants, KIT_BIN_DIR, "");
  if (!old_bin.empty()) add_commands(variants, old_bin, " (old)");
  const std::vector<std::string> program = {fixtures + "threads", "together",
                                            std::to_string(threads)};
  support::spawn_and_wait(program);  // the page cache and the allocator warmed once
  for (int round = 0; round < rounds; ++round) {
    for (std::size_t turn = 0; turn < variants.size(); ++turn) {
      variant& each = variants[round % 2 == 0 ? turn : variants.size() - 1 - turn];
      const support::spawned_run run = support::spawn_and_wait(words_of(each, program));
      if (run.status != 0) {
        std::fprintf(stderr, "%s: %d threads: wait status %d\n", each.name.c_str(), threads,
                     run.status);
        return false;
      }
      each.wall.push_back(run.wall_seconds);
      each.cpu.push_back(run.cpu_seconds);
    }
  }
  const double bare = support::median(variants.front().wall);
  const double bare_cpu = support::median(variants.front().cpu);
  std::printf(
      "%d live threads, %d rounds (goal: at most %.1fx bare); wall, then the processor\n"
      "time of the whole tree (the command, its program, every child waited for)\n",
      threads, rounds, goal);
  for (const variant& each : variants) {
    const double wall = support::median(each.wall);
    const auto [low, high] = std::minmax_element(each.wall.begin(), each.wall.end());
    const double cpu = support::median(each.cpu);
    std::printf("  %-30s %8.3f s  (%.3f to %.3f)  %5.2fx  cpu %7.3f s  %5.2fx", each.name.c_str(),
                wall, *low, *high, wall / bare, cpu, cpu / bare_cpu);
    if (&each != &variants.front()) std::printf("  %s", wall / bare <= goal ? "ok" : "MISSED");
    std::printf("\n");
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  int rounds = 5;
  std::string old_bin;
  for (int i = 1; i < argc; ++i) {
    const std::string_view argument = argv[i];
    if (argument.starts_with("--old=")) {
      old_bin = std::string(argument.substr(6));
    } else {
      rounds = std::max(1, std::atoi(argv[i]));
    }
  }
  const bool done = measure(2000, 1.7, rounds, old_bin) && measure(10000, 3.0, rounds, old_bin);
  return done ? 0 : 1;
}
