#include "matching.h"

#include <cstring>

#include "run_time_error.h"
#include "wrapping.h"

namespace roster {

std::int32_t item_count = 0;
std::int32_t column_count = 0;
std::int32_t budget = 0;
std::int32_t unit_cost = 0;

namespace {

// Copies: in stage s, item j is copy (s - 1) * item_count + j, so copy numbers of one stage
// follow those of the stage before.

// allowed[i][c] = 1 when item i may take column c; rows 1..max_items, cells 0..max_columns + 1.
std::uint8_t allowed[max_items + 1][highest_listed_column + 1];
// The copy that holds each column 1..max_columns; 0 while the column is free. A column once
// taken is never freed, only passed from copy to copy.
std::int32_t owner[max_columns + 1];
// The attempt that last visited each copy 1..max_copies. Attempts are numbered anew rather than
// the table cleared.
std::int32_t visit_stamp[max_copies + 1];
std::int32_t attempt = 0;
// Set when an attempt of the current stage gave its copy a column.
bool stage_matched = false;

inline void check_range(std::int64_t index, std::int64_t lowest, std::int64_t highest) {
  if (index < lowest || index > highest) [[unlikely]]
    stop_on_range_error();
}

inline std::uint8_t& allowed_cell(std::int64_t item, std::int64_t column) {
  check_range(item, 1, max_items);
  check_range(column, lowest_listed_column, highest_listed_column);
  return allowed[item][column];
}

inline std::int32_t& owner_of(std::int64_t column) {
  check_range(column, 1, max_columns);
  return owner[column];
}

inline std::int32_t& stamp_of(std::int32_t copy) {
  check_range(copy, 0, max_copies);
  return visit_stamp[copy];
}

// Tries to give `copy` a column, first a free one, then one whose holder can move elsewhere.
// The recursion visits each copy at most once per attempt, so it is at most column_count + 1 deep.
bool augment(std::int32_t copy) {
  stamp_of(copy) = attempt;
  std::int32_t item = copy % item_count;
  if (item == 0) item = item_count;

  for (std::int64_t column = 1; column <= column_count; ++column) {
    if (allowed_cell(item, column) == 1 && owner_of(column) == 0) {
      owner_of(column) = copy;
      stage_matched = true;
      return true;
    }
  }
  for (std::int64_t column = 1; column <= column_count; ++column) {
    if (allowed_cell(item, column) != 1) continue;
    std::int32_t holder = owner_of(column);
    if (stamp_of(holder) != attempt && augment(holder)) {
      owner_of(column) = copy;
      stage_matched = true;
      return true;
    }
  }
  return false;
}

}  // namespace

void allow(std::int32_t item, std::int32_t column) { allowed_cell(item, column) = 1; }

void run_stages(std::int32_t stage_limit) {
  attempt = 0;
  // A failed attempt has searched only copies with no way to a free column. Until some attempt
  // changes the assignment they stay that way, so the next attempt keeps the same number and
  // passes them over instead of searching them again: it still meets the other copies in the same
  // order and moves the same columns, so the outcome is the same, and a run of failing attempts
  // costs one search instead of one each.
  bool assignment_changed = true;
  for (std::int64_t stage = 1; stage <= stage_limit; ++stage) {
    stage_matched = false;
    for (std::int64_t item = 1; item <= item_count; ++item) {
      auto copy = wrapping_add(wrapping_mul(static_cast<std::int32_t>(stage - 1), item_count),
                               static_cast<std::int32_t>(item));
      if (assignment_changed) attempt = wrapping_add(attempt, 1);
      assignment_changed = augment(copy);
    }
    if (!stage_matched) break;
  }
}

Tally count_and_weigh() {
  Tally tally{0, 0};
  for (std::int64_t column = 1; column <= column_count; ++column) {
    std::int32_t holder = owner_of(column);
    if (holder == 0) continue;
    // A column has a holder only after some copy was attempted, so item_count is at least 1 here.
    std::int32_t stage = (holder - 1) / item_count + 1;
    tally.taken_columns = wrapping_add(tally.taken_columns, 1);
    tally.weighted_sum = wrapping_add(tally.weighted_sum, wrapping_mul(stage, unit_cost));
  }
  return tally;
}

void clear_tables() {
  item_count = column_count = budget = unit_cost = 0;
  std::memset(allowed, 0, sizeof allowed);
  std::memset(owner, 0, sizeof owner);
  std::memset(visit_stamp, 0, sizeof visit_stamp);
  attempt = 0;
  stage_matched = false;
}

}  // namespace roster
