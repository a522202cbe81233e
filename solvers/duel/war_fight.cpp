#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "war.h"
#include "wrapping.h"

namespace duel {

std::string_view fight(const WarInput& input, const WarTables& tables) {
  std::int32_t K = input.K;
  // The running total starts from the start vertex's own value, not from
  // add[0]: add[0] is never read.
  std::int32_t total = is_vertex(input.st) ? tables.k[static_cast<std::size_t>(input.st)] : 0;
  const std::int32_t n = valued_vertices(input);
  for (std::int32_t i = 0; i <= n; ++i) {
    const std::int32_t loss = std::min(input.t, std::min(K, total));
    total = wrapping_sub(total, loss);
    K = wrapping_sub(K, loss);
    // K first: when both reach 0 in the same step, the vampires win.
    if (K == 0) return kVampiresWin;
    if (total == 0) return kWerewolvesWin;
    // The total of level i + 2 joins.
    total = wrapping_add(total, tables.add[static_cast<std::size_t>(i) + 1]);
  }
  return total < K ? kWerewolvesWin : kVampiresWin;
}

std::string_view solve_war(IntReader& in, std::uint64_t input_size, WarTables& tables) {
  WarInput input;
  read_war(in, input_size, input, tables);
  find_levels(input, tables);
  return fight(input, tables);
}

}  // namespace duel
