// roster: reads items, the columns each may take and a stage bound from "contest.in", hands the
// columns out stage by stage along augmenting paths, and writes to "contest.out" how many columns
// were taken and their stage-weighted sum. A failed step stops the program with a run-time error
// line on standard output.

#include <algorithm>
#include <cstdint>

#include "matching.h"
#include "run_time_error.h"
#include "text_input.h"
#include "text_output.h"

namespace {

constexpr int division_by_zero_error = 200;

roster::TextInput input;
roster::TextOutput output;

// The check after a step: a pending input/output error stops the program, and the line names
// the code of the step that called this function.
[[gnu::noinline]] void check(int pending_error) {
  if (pending_error != 0)
    roster::stop_with_run_time_error(pending_error, __builtin_return_address(0));
}

[[gnu::noinline]] void read_allowed_columns() {
  for (std::int64_t item = 1; item <= roster::item_count; ++item) {
    std::int32_t count = input.read_number();
    check(input.error());
    while (count > 0) {
      std::int32_t column = input.read_number();
      check(input.error());
      roster::allow(static_cast<std::int32_t>(item), column);
      --count;
      // Past the end of the input every number reads as 0: the rest of this list could only allow
      // column 0 again, and the remaining items list nothing. Skipping those reads keeps a huge
      // count from spinning.
      if (input.exhausted()) {
        if (count > 0) roster::allow(static_cast<std::int32_t>(item), 0);
        return;
      }
    }
    if (input.exhausted()) return;
  }
}

[[gnu::noinline]] std::int32_t stage_limit() {
  if (roster::unit_cost == 0) {
    roster::stop_with_run_time_error(division_by_zero_error, __builtin_return_address(0));
  }
  // The exact quotient: its one value outside 32 bits (-2147483648 / -1) is above every column
  // count, and the smaller of the two is all that matters.
  std::int64_t quotient = std::int64_t{roster::budget} / roster::unit_cost;
  return static_cast<std::int32_t>(std::min<std::int64_t>(quotient, roster::column_count));
}

}  // namespace

int main() {
  input.open("contest.in");
  check(input.error());
  output.create("contest.out");
  check(output.error());
  roster::bind_output_file(&output);

  roster::item_count = input.read_number();
  roster::column_count = input.read_number();
  roster::budget = input.read_number();
  roster::unit_cost = input.read_number();
  check(input.error());

  read_allowed_columns();

  roster::run_stages(stage_limit());
  roster::Tally tally = roster::count_and_weigh();

  output.write_number(tally.taken_columns);
  output.write_text(" ");
  output.write_number(tally.weighted_sum);
  output.write_text("\r\n");
  check(output.error());

  input.close();
  check(input.error());
  output.close();
  check(output.error());
  return 0;
}
