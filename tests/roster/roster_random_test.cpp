// Compares the solver with a brute force on small random inputs, in this process. The brute force
// rests on a different argument: attempting copies one by one, each with a full search for an
// augmenting path, gives a copy a column exactly when it and all copies served before it can be
// matched to distinct columns at once. That is checked here over the sets of columns a prefix of
// copies can occupy, with no paths at all.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "matching.h"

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

using ColumnSets = std::vector<char>;  // indexed by a bit set of columns 1..columns

// The sets of columns that the copies served so far can occupy at once, extended by one more copy
// of `item`; no set at all when that copy cannot be added.
ColumnSets extend(const ColumnSets& reachable, const std::vector<std::vector<bool>>& allows,
                  int item, int columns) {
  ColumnSets next(reachable.size(), 0);
  for (std::size_t used = 0; used < reachable.size(); ++used) {
    if (!reachable[used]) continue;
    for (int column = 1; column <= columns; ++column) {
      std::size_t bit = std::size_t{1} << (column - 1);
      if (allows[item][column] && (used & bit) == 0) next[used | bit] = 1;
    }
  }
  return next;
}

struct Result {
  std::int32_t taken;
  std::int32_t sum;
};

Result brute_force(const Instance& instance) {
  std::vector<std::vector<bool>> allows(instance.items + 1,
                                        std::vector<bool>(instance.columns + 1, false));
  for (int item = 1; item <= instance.items; ++item) {
    for (int column : instance.lists[item - 1]) {
      if (column >= 1 && column <= instance.columns) allows[item][column] = true;
    }
  }
  std::int64_t stages =
      std::min<std::int64_t>(instance.budget / instance.unit_cost, instance.columns);

  ColumnSets reachable(std::size_t{1} << instance.columns, 0);
  reachable[0] = 1;
  Result result{0, 0};
  for (std::int64_t stage = 1; stage <= stages; ++stage) {
    for (int item = 1; item <= instance.items; ++item) {
      ColumnSets next = extend(reachable, allows, item, instance.columns);
      if (std::find(next.begin(), next.end(), 1) == next.end()) continue;
      reachable = std::move(next);
      result.taken += 1;
      result.sum += static_cast<std::int32_t>(stage) * instance.unit_cost;
    }
  }
  return result;
}

Result solve(const Instance& instance) {
  roster::clear_tables();
  roster::item_count = instance.items;
  roster::column_count = instance.columns;
  roster::budget = instance.budget;
  roster::unit_cost = instance.unit_cost;
  for (int item = 1; item <= instance.items; ++item) {
    for (int column : instance.lists[item - 1]) roster::allow(item, column);
  }
  roster::run_stages(std::min(instance.budget / instance.unit_cost, instance.columns));
  roster::Tally tally = roster::count_and_weigh();
  return {tally.taken_columns, tally.weighted_sum};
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
  for (int round = 0; round < 3000; ++round) {
    Instance instance = random_instance(random);
    Result expected = brute_force(instance);
    Result actual = solve(instance);
    ASSERT_EQ(actual.taken, expected.taken) << input_text(instance);
    ASSERT_EQ(actual.sum, expected.sum) << input_text(instance);
  }
}

}  // namespace
