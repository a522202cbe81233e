// Writes a large random war.in: generate_war_input <path> [vertices] [edges] [seed]
#include <cstdio>
#include <cstdlib>

#include "war_input_writer.h"

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s <path> [vertices=100000] [edges=1000000] [seed=1]\n", argv[0]);
    return 2;
  }
  const auto vertices = static_cast<std::int32_t>(argc > 2 ? std::atol(argv[2]) : 100000);
  const auto edges = static_cast<std::int32_t>(argc > 3 ? std::atol(argv[3]) : 1000000);
  const auto seed = static_cast<std::uint32_t>(argc > 4 ? std::atol(argv[4]) : 1);
  if (!write_war_input(argv[1], vertices, edges, seed)) {
    std::perror(argv[1]);
    return 1;
  }
  return 0;
}
