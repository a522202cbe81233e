#include <algorithm>
#include <cstdint>

#include "war.h"

namespace duel {

namespace {

// Every edge takes at least four bytes ("1 2" and a separator), so no more
// edges than this can follow; a hint only, the list grows past it if need be.
std::uint64_t edges_that_fit(const IntReader& in, std::uint64_t input_size) {
  const std::uint64_t consumed = in.bytes_consumed();
  const std::uint64_t left = input_size > consumed ? input_size - consumed : 0;
  return left / 4 + 1;
}

}  // namespace

void read_war(IntReader& in, std::uint64_t input_size, WarInput& input, WarTables& tables) {
  in.read(input.n) && in.read(input.m) && in.read(input.t);

  // Values of vertices beyond the tables are read, so that the edges are taken
  // from where the input puts them, and then dropped.
  std::int32_t dropped_value = 0;
  for (std::int64_t i = 1; i <= input.n; ++i) {
    in.read(i <= kMaxValuedVertices ? tables.k[static_cast<std::size_t>(i)] : dropped_value);
    // Every later read would fail and keep its variable, which is still 0.
    if (in.stuck()) break;
  }

  if (input.m > 0) {
    const auto hint = std::min<std::uint64_t>(static_cast<std::uint64_t>(input.m),
                                              edges_that_fit(in, input_size));
    input.edges.reserve(2 * hint);
  }
  for (std::int64_t e = 0; e < input.m; ++e) {
    // When `a` cannot be read, neither changes and the edge repeats the last
    // one (or joins vertex 0 to itself): it changes no level, so it is not
    // kept. When only `b` fails, `a` is new and `b` is the previous edge's.
    const bool a_read = in.read(input.a);
    if (a_read) in.read(input.b);
    // An edge with an end outside the tables joins a vertex that does not
    // exist; it is left out.
    if (a_read && is_vertex(input.a) && is_vertex(input.b)) {
      input.edges.push_back(input.a);
      input.edges.push_back(input.b);
    }
    // Every edge left would repeat this one.
    if (in.stuck()) break;
  }

  in.read(input.st) && in.read(input.K);
}

}  // namespace duel
