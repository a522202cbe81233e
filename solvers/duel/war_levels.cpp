#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "war.h"
#include "wrapping.h"

namespace duel {

namespace {

// The adjacency lists of all vertices in one array: the list of v is
// entries[first[v] .. first[v + 1]), each in the order its entries were added.
struct Adjacency {
  std::vector<std::size_t> first;
  std::unique_ptr<std::int32_t[]> entries;
};

// For each edge (a, b) in input order, b joins the list of a, then a joins the
// list of b, as appending to growable lists would place them.
Adjacency build_adjacency(const std::vector<std::int32_t>& edges) {
  Adjacency g;
  g.first.assign(kTableSize + 1, 0);
  for (const std::int32_t v : edges) ++g.first[static_cast<std::size_t>(v) + 1];
  for (std::size_t v = 0; v < kTableSize; ++v) g.first[v + 1] += g.first[v];

  g.entries = std::make_unique_for_overwrite<std::int32_t[]>(edges.size());
  std::vector<std::size_t> next(g.first.begin(), g.first.end() - 1);
  for (std::size_t i = 0; i < edges.size(); i += 2) {
    const std::int32_t a = edges[i];
    const std::int32_t b = edges[i + 1];
    g.entries[next[static_cast<std::size_t>(a)]++] = b;
    g.entries[next[static_cast<std::size_t>(b)]++] = a;
  }
  return g;
}

// Breadth-first search from st. The queue is never shrunk: a read position
// walks along it, and every vertex enters it at most once.
void search(const Adjacency& g, std::int32_t st, WarTables& tables) {
  // A start vertex outside the tables has no edges (they were left out) and
  // no value: nothing but itself is reached, and its own level is never read.
  if (!is_vertex(st)) return;
  auto& d = tables.d;
  auto& q = tables.q;
  d[static_cast<std::size_t>(st)] = 1;
  q[0] = st;
  std::size_t length = 1;
  for (std::size_t position = 0; position < length; ++position) {
    const auto v = static_cast<std::size_t>(q[position]);
    const std::int32_t next_level = d[v] + 1;
    for (std::size_t j = g.first[v]; j < g.first[v + 1]; ++j) {
      const auto u = static_cast<std::size_t>(g.entries[j]);
      if (d[u] == 0) {
        d[u] = next_level;
        q[length++] = static_cast<std::int32_t>(u);
      }
    }
  }
}

}  // namespace

void find_levels(WarInput& input, WarTables& tables) {
  Adjacency g;
  {
    std::vector<std::int32_t> edges = std::move(input.edges);
    g = build_adjacency(edges);
  }
  search(g, input.st, tables);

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
