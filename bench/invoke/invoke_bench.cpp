// Measures what supervision costs, each figure against a baseline measured in
// the same run, and prints the ratios with their goals:
//   spin 2 s of CPU, under invoke vs. bare: wall time (goal <= 1.01)
//   create and join 2,000 threads, under invoke vs. bare: wall time (goal <= 3)
//   1k, 2k, 5k and 10k threads alive at once (created, met at a barrier, then
//   joined), under invoke vs. bare: wall time (goals <= 2 at 2k, <= 4 at 10k),
//   with the supervisor's own user and system time beside it
//   a Java hello-world (IGNORE_FIRST_CHANCE), under invoke vs. bare: wall time (goal <= 1.1)
//   a spinner over a 1000 ms limit: CPU time when found over it, median excess (goal <= 15 ms)
//   the supervisor's own CPU time while the program computes (goal < 1% of the program's)
// Bare and supervised runs alternate, and medians are compared, so that a
// busy moment of the machine weighs on both sides alike.
//
// Usage: invoke_bench [repetitions]   (default 5)

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "built_programs.h"
#include "clocks.h"
#include "invoke/invoke.h"
#include "median.h"
#include "platform/command_line.h"
#include "scratch_directory.h"

extern char** environ;

namespace {

using support::fixture;
using support::median;
using support::monotonic_ms;
using support::ms_of;

double own_cpu_ms() { return support::cpu_ms(RUSAGE_SELF); }

// Wall time of a bare run: spawned and waited for, nothing else.
double bare_ms(const std::string& command_line) {
  const platform::split_words words = platform::split_command_line(command_line);
  std::vector<char*> arguments;
  for (const std::string& word : words.words) arguments.push_back(const_cast<char*>(word.c_str()));
  arguments.push_back(nullptr);
  // Output to the null device, as under invoke without redirection.
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  const double start = monotonic_ms();
  pid_t pid = 0;
  const int failed = posix_spawnp(&pid, arguments[0], &actions, nullptr, arguments.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (failed != 0) {
    std::perror(arguments[0]);
    std::exit(1);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return monotonic_ms() - start;
}

struct supervised {
  double wall_ms;
  invoke_result result;
};

supervised invoked(const std::string& command_line, std::uint32_t flags = 0,
                   std::uint32_t time_limit = 0) {
  invoke_params params{};
  params.flags = flags;
  params.time_limit = time_limit;
  supervised run{};
  const double start = monotonic_ms();
  invoke(command_line.c_str(), nullptr, &params, &run.result, nullptr);
  run.wall_ms = monotonic_ms() - start;
  if (run.result.outcome != INVOKE_OK && run.result.outcome != INVOKE_TIME_LIMIT) {
    std::fprintf(stderr, "%s: outcome %d, %s\n", command_line.c_str(), run.result.outcome,
                 run.result.text ? run.result.text : "");
    std::exit(1);
  }
  return run;
}

void compare(const char* name, const std::string& command_line, int repetitions, double goal,
             std::uint32_t flags = 0) {
  std::vector<double> bare, under;
  bare_ms(command_line);  // warm the caches once
  for (int i = 0; i < repetitions; ++i) {
    bare.push_back(bare_ms(command_line));
    under.push_back(invoked(command_line, flags).wall_ms);
  }
  const double ratio = median(under) / median(bare);
  std::printf("%-28s bare %9.1f ms  invoke %9.1f ms  ratio %.3f  (goal <= %.2f) %s\n", name,
              median(bare), median(under), ratio, goal, ratio <= goal ? "ok" : "MISSED");
}

// Threads alive at once: the cost per event of a tracer grows with the number
// of its tracees (the kernel walks them all in a wait for any), so the curve
// shows how far from linear the whole is.
void live_threads_curve(int repetitions) {
  struct point {
    int threads;
    double goal;  // 0: no goal, a point of the curve
  };
  for (const point each : {point{1000, 0}, point{2000, 2.0}, point{5000, 0}, point{10000, 4.0}}) {
    const std::string command = fixture("threads") + " together " + std::to_string(each.threads);
    std::vector<double> bare, under, user, system;
    bare_ms(command);
    for (int i = 0; i < repetitions; ++i) {
      bare.push_back(bare_ms(command));
      rusage before, after;
      getrusage(RUSAGE_SELF, &before);
      under.push_back(invoked(command).wall_ms);
      getrusage(RUSAGE_SELF, &after);
      user.push_back(ms_of(after.ru_utime) - ms_of(before.ru_utime));
      system.push_back(ms_of(after.ru_stime) - ms_of(before.ru_stime));
    }
    const double ratio = median(under) / median(bare);
    char name[40];
    std::snprintf(name, sizeof name, "%d live threads", each.threads);
    std::printf(
        "%-28s bare %9.1f ms  invoke %9.1f ms  ratio %.3f  supervisor user %.0f ms "
        "system %.0f ms",
        name, median(bare), median(under), ratio, median(user), median(system));
    if (each.goal != 0) {
      std::printf("  (goal <= %.2f) %s", each.goal, ratio <= each.goal ? "ok" : "MISSED");
    }
    std::printf("\n");
  }
}

// A hello-world class in `folder`; empty when there is no Java.
std::string java_command(const support::scratch_directory& folder) {
  if (access("/usr/bin/java", X_OK) != 0) return {};
  const std::string source =
      folder.write("Hello.java",
                   "public class Hello { public static void main(String[] a) {"
                   " System.out.println(\"Hello\"); } }\n");
  const std::string compile = "javac -d " + folder.path().string() + " " + source;
  if (std::system(compile.c_str()) != 0) return {};
  return "/usr/bin/java -cp " + folder.path().string() + " Hello";
}

void overshoot(int repetitions) {
  constexpr std::uint32_t limit = 1000;
  std::vector<double> excess;
  for (int i = 0; i < repetitions; ++i) {
    const supervised run = invoked(fixture("spin"), 0, limit);
    excess.push_back(static_cast<double>(run.result.cpu_time) - limit);
  }
  const double middle = median(excess);
  std::printf(
      "%-28s limit %u ms  found at %.0f ms  ratio %.3f  median excess %.1f ms, worst "
      "%.1f ms  (goal <= 15 ms) %s\n",
      "time-limit overshoot", limit, limit + middle, (limit + middle) / limit, middle,
      *std::max_element(excess.begin(), excess.end()), middle <= 15 ? "ok" : "MISSED");
}

void supervisor_cpu(int repetitions) {
  std::vector<double> shares;
  for (int i = 0; i < repetitions; ++i) {
    const double before = own_cpu_ms();
    const supervised run = invoked(fixture("spin") + " 2000");
    const double own = own_cpu_ms() - before;
    shares.push_back(own / run.result.cpu_time);
  }
  const double share = median(shares);
  std::printf("%-28s supervisor/program CPU ratio %.5f (%.3f%%)  (goal < 1%%) %s\n",
              "supervisor CPU", share, share * 100, share < 0.01 ? "ok" : "MISSED");
}

}  // namespace

int main(int argc, char** argv) {
  const int repetitions = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
  compare("CPU-bound 2 s", fixture("spin") + " 2000", repetitions, 1.01);
  compare("2,000 threads", fixture("threads") + " 2000", repetitions, 3.0);
  live_threads_curve(std::min(repetitions, 3));
  const support::scratch_directory java_folder("invoke-bench-java");
  if (const std::string java = java_command(java_folder); !java.empty()) {
    compare("Java hello-world", java, repetitions, 1.1, INVOKE_IGNORE_FIRST_CHANCE);
  } else {
    std::printf("%-28s skipped: no /usr/bin/java (or no javac)\n", "Java hello-world");
  }
  overshoot(std::max(repetitions, 10));
  supervisor_cpu(repetitions);
}
