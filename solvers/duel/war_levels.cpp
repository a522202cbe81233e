#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "war.h"
#include "wrapping.h"

namespace duel {

namespace {

// The adjacency lists of all vertices in one array, each list in the order
// its entries were added: for each edge (a, b) in input order, b joins the
// list of a, then a joins the list of b, as appending to growable lists would
// place them. g_end receives where each list ends.
std::unique_ptr<std::int32_t[]> build_adjacency(const std::vector<std::int32_t>& edges,
                                                std::array<std::size_t, kTableSize>& g_end) {
  // Count each list's length into the slot of the next vertex, sum them up to
  // where each list starts, then fill: every list's fill position ends up
  // where it ends.
  std::array<std::size_t, kTableSize>& position = g_end;
  position.fill(0);
  for (const std::int32_t v : edges) {
    if (v + 1 < kTableSize) ++position[static_cast<std::size_t>(v) + 1];
  }
  for (std::size_t v = 1; v < kTableSize; ++v) position[v] += position[v - 1];

  auto entries = std::make_unique_for_overwrite<std::int32_t[]>(edges.size());
  for (std::size_t i = 0; i < edges.size(); i += 2) {
    const std::int32_t a = edges[i];
    const std::int32_t b = edges[i + 1];
    entries[position[static_cast<std::size_t>(a)]++] = b;
    entries[position[static_cast<std::size_t>(b)]++] = a;
  }
  return entries;
}

// Breadth-first search from st. The queue is never shrunk: a read position
// walks along it, and every vertex enters it at most once.
void search(const std::int32_t* entries, std::int32_t st, WarTables& tables) {
  // A start vertex outside the tables has no edges (they were left out) and
  // no value: nothing but itself is reached, and its own level is never read.
  if (!is_vertex(st)) return;
  auto& d = tables.d;
  auto& q = tables.q;
  const auto& g_end = tables.g_end;
  d[static_cast<std::size_t>(st)] = 1;
  q[0] = st;
  std::size_t length = 1;
  for (std::size_t position = 0; position < length; ++position) {
    const auto v = static_cast<std::size_t>(q[position]);
    const std::int32_t next_level = d[v] + 1;
    const std::size_t end = g_end[v];
    for (std::size_t j = v == 0 ? 0 : g_end[v - 1]; j < end; ++j) {
      const auto u = static_cast<std::size_t>(entries[j]);
      if (d[u] == 0) {
        d[u] = next_level;
        q[length++] = static_cast<std::int32_t>(u);
      }
    }
  }
}

}  // namespace

void find_levels(WarInput& input, WarTables& tables) {
  std::unique_ptr<std::int32_t[]> entries;
  {
    const std::vector<std::int32_t> edges = std::move(input.edges);
    entries = build_adjacency(edges, tables.g_end);
  }
  search(entries.get(), input.st, tables);

  // Only vertices 1..n count, and only when reached.
  const std::int32_t n = valued_vertices(input);
  for (std::int32_t i = 1; i <= n; ++i) {
    const std::int32_t level = tables.d[static_cast<std::size_t>(i)];
    if (level >= 1) {
      auto& total = tables.add[static_cast<std::size_t>(level - 1)];
      total = wrapping_add(total, tables.k[static_cast<std::size_t>(i)]);
    }
  }
}

}  // namespace duel
