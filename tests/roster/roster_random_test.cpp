// Compares roster with a brute force on small random inputs. The brute force rests on a different
// argument: attempting copies one by one, each with a full search for an augmenting path, gives a
// copy a column exactly when it and all copies served before it can be matched to distinct
// columns at once. That is checked here over the sets of columns a prefix of copies can occupy,
// with no paths at all.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "scratch_run.h"

namespace {

struct Instance {
  int items;
  int columns;
  std::int32_t budget;
  std::int32_t unit_cost;
  std::vector<std::vector<int>> lists;  // lists[i]: the columns item i + 1 lists, repeats allowed
};

std::string input_text(const Instance& instance) {
  std::ostringstream text;
  text << instance.items << ' ' << instance.columns << ' ' << instance.budget << ' '
       << instance.unit_cost << '\n';
  for (const auto& list : instance.lists) {
    text << list.size();
    for (int column : list) text << ' ' << column;
    text << '\n';
  }
  return text.str();
}

// Whether the items in `chosen` (one entry per copy) can take distinct allowed columns: the sets
// of columns that the first k copies can occupy, grown one copy at a time.
bool matchable(const std::vector<std::vector<bool>>& allows, const std::vector<int>& chosen,
               int columns) {
  std::vector<bool> reachable(std::size_t{1} << columns, false);
  reachable[0] = true;
  for (int item : chosen) {
    std::vector<bool> next(reachable.size(), false);
    for (std::size_t used = 0; used < reachable.size(); ++used) {
      if (!reachable[used]) continue;
      for (int column = 1; column <= columns; ++column) {
        std::size_t bit = std::size_t{1} << (column - 1);
        if (allows[item][column] && (used & bit) == 0) next[used | bit] = true;
      }
    }
    reachable = std::move(next);
  }
  return std::find(reachable.begin(), reachable.end(), true) != reachable.end();
}

std::string brute_force(const Instance& instance) {
  std::vector<std::vector<bool>> allows(instance.items + 1,
                                        std::vector<bool>(instance.columns + 1, false));
  for (int item = 1; item <= instance.items; ++item) {
    for (int column : instance.lists[item - 1]) {
      if (column >= 1 && column <= instance.columns) allows[item][column] = true;
    }
  }
  std::int64_t stages =
      std::min<std::int64_t>(instance.budget / instance.unit_cost, instance.columns);

  std::vector<int> served;  // the items of the copies that got a column
  std::int64_t sum = 0;
  for (std::int64_t stage = 1; stage <= stages; ++stage) {
    for (int item = 1; item <= instance.items; ++item) {
      served.push_back(item);
      if (matchable(allows, served, instance.columns)) {
        sum += stage * instance.unit_cost;
      } else {
        served.pop_back();
      }
    }
  }
  return std::to_string(served.size()) + ' ' + std::to_string(sum) + "\r\n";
}

Instance random_instance(std::mt19937& random) {
  auto uniform = [&random](int low, int high) {
    return std::uniform_int_distribution<int>(low, high)(random);
  };
  Instance instance;
  instance.items = uniform(1, 8);
  instance.columns = uniform(1, 8);
  instance.unit_cost = uniform(0, 3) == 0 ? -uniform(1, 3) : uniform(1, 3);
  instance.budget = instance.unit_cost * uniform(-1, 8);
  // Half of the inputs give every item one or two neighbouring columns, which makes long chains
  // of re-routing common; the others list columns at random. Columns 0 and columns + 1 may appear.
  bool neighbours = uniform(0, 1) == 0;
  for (int item = 0; item < instance.items; ++item) {
    std::vector<int> list;
    if (neighbours) {
      int column = uniform(0, instance.columns + 1);
      list.push_back(column);
      if (uniform(0, 4) != 0)
        list.push_back(uniform(0, 1) == 0 ? column + 1 : std::max(column - 1, 0));
      if (uniform(0, 4) == 0) list.push_back(uniform(0, instance.columns + 1));
    } else {
      int wanted = uniform(0, 3);
      for (int column = 0; column <= instance.columns + 1; ++column) {
        if (uniform(0, instance.columns + 1) < wanted) list.push_back(column);
      }
    }
    std::shuffle(list.begin(), list.end(), random);
    if (!list.empty() && uniform(0, 3) == 0) list.push_back(list.front());
    instance.lists.push_back(list);
  }
  return instance;
}

TEST(RosterRandom, AgreesWithBruteForce) {
  std::mt19937 random(20240611);
  for (int round = 0; round < 500; ++round) {
    Instance instance = random_instance(random);
    std::string input = input_text(instance);
    ScratchDirectory directory;
    directory.write("contest.in", input);
    RosterRun run = run_roster(directory);
    ASSERT_EQ(run.exit_code, 0) << input;
    ASSERT_EQ(directory.read("contest.out"), brute_force(instance)) << input;
  }
}

}  // namespace
