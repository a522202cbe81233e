#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "int_reader.h"

namespace duel {

// The tables are sized for the problem's limits: vertex numbers 0..100099 index
// the per-vertex tables, and n may reach 100098 because the fight reads
// add[n + 1].
inline constexpr std::int32_t kTableSize = 100100;
inline constexpr std::int32_t kMaxValuedVertices = kTableSize - 2;

inline constexpr std::string_view kVampiresWin = "Vampires win";
inline constexpr std::string_view kWerewolvesWin = "Werewolves win";

// The numbers read from the input. Each keeps its value when its read fails.
struct WarInput {
  std::int32_t n = 0;  // vertices 1..n carry values
  std::int32_t m = 0;  // edges announced
  std::int32_t t = 0;  // cap on what one fight step removes
  std::int32_t a = 0;  // endpoints of the edge being read
  std::int32_t b = 0;
  std::int32_t st = 0;  // start vertex
  std::int32_t K = 0;   // the opposing amount
  // Endpoints of the edges kept, two entries per edge, in input order.
  std::vector<std::int32_t> edges;
};

// Per-vertex and per-level tables; zero before a run.
struct WarTables {
  std::array<std::int32_t, kTableSize> d{};    // level of each vertex, 0 = unreached, 1 = st
  std::array<std::int32_t, kTableSize> k{};    // value of each vertex, only 1..n are read
  std::array<std::int32_t, kTableSize> add{};  // add[L - 1]: total of vertices 1..n at level L
  std::array<std::int32_t, kTableSize> q{};    // discovery order; each vertex enters once
  // Where the adjacency list of each vertex ends in one array of all lists;
  // the list of v starts where that of v - 1 ends (vertex 0's at 0).
  std::array<std::size_t, kTableSize> g_end{};
};

inline bool is_vertex(std::int32_t v) { return v >= 0 && v < kTableSize; }

// The number of valued vertices that the level totals and the fight use:
// n, but at most what the tables hold.
inline std::int32_t valued_vertices(const WarInput& input) {
  return input.n < kMaxValuedVertices ? input.n : kMaxValuedVertices;
}

// Reads n, m, t, the values into tables.k, the edges and st, K.
// `input_size` bounds how many edges can still come (0 when unknown).
void read_war(IntReader& in, std::uint64_t input_size, WarInput& input, WarTables& tables);

// Breadth-first levels from st into tables.d, then the level totals into tables.add.
// Releases input.edges.
void find_levels(WarInput& input, WarTables& tables);

// The fight over the level totals.
std::string_view fight(const WarInput& input, const WarTables& tables);

// The whole run: read, search, sum, fight. `tables` must be zero.
std::string_view solve_war(IntReader& in, std::uint64_t input_size, WarTables& tables);

}  // namespace duel
