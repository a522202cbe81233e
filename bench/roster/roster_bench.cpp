// Prints how long roster takes on inputs at the edge of its tables, beside the time of starting
// /bin/true, measured in the same run and in alternation so that both see the same machine load.
// Each figure is the median over many starts: process start-up is the floor, and roster's work
// on the largest input should add little to it.

#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "median.h"
#include "scratch_directory.h"

extern char** environ;

namespace {

constexpr int rounds = 400;
constexpr int items = 101;
constexpr int columns = 101;

// Every item may take every column: stage 1 fills all columns, stage 2 searches every path and
// fails, and the stages stop.
std::string all_allowed_input() {
  std::ostringstream text;
  text << items << ' ' << columns << " 2147483647 1\n";
  for (int item = 1; item <= items; ++item) {
    text << columns;
    for (int column = 1; column <= columns; ++column) text << ' ' << column;
    text << '\n';
  }
  return text.str();
}

// Item 1 may take every column, the others only the lower half. Every stage then gives just
// item 1's copy a new column, after which the other items' copies each search all holders and
// fail: fifty stages of long failing searches.
std::string one_wide_item_input() {
  std::ostringstream text;
  text << items << ' ' << columns << " 2147483647 1\n";
  for (int item = 1; item <= items; ++item) {
    int last = item == 1 ? columns : columns / 2;
    text << last;
    for (int column = 1; column <= last; ++column) text << ' ' << column;
    text << '\n';
  }
  return text.str();
}

// Wall time of one start of `program`, from spawn to reaped exit, in microseconds.
double time_one_run(const char* program) {
  char* const argv[] = {const_cast<char*>(program), nullptr};
  auto start = std::chrono::steady_clock::now();
  pid_t child;
  if (posix_spawn(&child, program, nullptr, nullptr, argv, environ) != 0) {
    std::perror(program);
    std::exit(1);
  }
  int status = 0;
  waitpid(child, &status, 0);
  auto elapsed = std::chrono::steady_clock::now() - start;
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    std::fprintf(stderr, "%s failed, status %d\n", program, status);
    std::exit(1);
  }
  return std::chrono::duration<double, std::micro>(elapsed).count();
}

std::string read_file(const char* name) {
  std::ifstream file(name, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(file), {});
}

void compare(const char* label, const std::string& input, const char* expected_output) {
  { std::ofstream(std::string("contest.in"), std::ios::binary) << input; }
  // Warm the caches of both programs before measuring.
  for (int i = 0; i < 20; ++i) {
    time_one_run(ROSTER_PATH);
    time_one_run("/bin/true");
  }
  if (read_file("contest.out") != expected_output) {
    std::fprintf(stderr, "%s: unexpected output \"%s\"\n", label, read_file("contest.out").c_str());
    std::exit(1);
  }
  std::vector<double> roster_times;
  std::vector<double> true_times;
  for (int i = 0; i < rounds; ++i) {
    roster_times.push_back(time_one_run(ROSTER_PATH));
    true_times.push_back(time_one_run("/bin/true"));
  }
  double roster_median = support::median(roster_times);
  double true_median = support::median(true_times);
  std::printf("%-28s roster %8.1f us   /bin/true %8.1f us   ratio %.2f\n", label, roster_median,
              true_median, roster_median / true_median);
}

}  // namespace

int main() {
  const support::scratch_directory directory("roster-bench");
  if (chdir(directory.path().c_str()) != 0) {
    std::perror("scratch directory");
    return 1;
  }
  std::printf("median wall time of one start over %d alternating starts each\n", rounds);
  compare("no items (start-up floor)", "0 0 0 1\n", "0 0\r\n");
  compare("101 x 101, all allowed", all_allowed_input(), "101 101\r\n");
  compare("101 x 101, one wide item", one_wide_item_input(), "101 1376\r\n");
  return 0;
}
