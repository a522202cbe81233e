#pragma once

#include <cstdint>

namespace roster {

// Capacity of the fixed tables. Items and columns are numbered from 1; columns 0 and
// max_columns + 1 may still be listed in the input, and are never consulted.
inline constexpr std::int32_t max_items = 101;
inline constexpr std::int32_t max_columns = 101;
inline constexpr std::int32_t lowest_listed_column = 0;
inline constexpr std::int32_t highest_listed_column = max_columns + 1;
// At most max_columns stages of max_items copies each.
inline constexpr std::int32_t max_copies = max_items * max_columns;

// The four header numbers of the input.
extern std::int32_t item_count;
extern std::int32_t column_count;
extern std::int32_t budget;
extern std::int32_t unit_cost;

// Lets `item` take `column`. Every index into the fixed tables is checked: one outside them
// stops the program with the range-check error instead of touching memory beyond a table.
void allow(std::int32_t item, std::int32_t column);

// Runs stages 1..stage_limit of augmenting paths, stopping after the first stage that gives no
// new copy a column.
void run_stages(std::int32_t stage_limit);

struct Tally {
  std::int32_t taken_columns;
  // For every taken column: the stage of the copy that holds it, times unit_cost.
  std::int32_t weighted_sum;
};

Tally count_and_weigh();

// Returns the tables and the four header numbers to their state at program start, so that one
// process can solve several inputs in turn.
void clear_tables();

}  // namespace roster
