// grotto reads n from "cave.in" and writes to "cave.out" the number of steps and the
// step list of the reflected Gray-code walk from the all-zero word to the word with
// its n lowest bits set. Command-line arguments are ignored.

#include <cstddef>

#include "cave_solver.h"
#include "own_stack_thread.h"

namespace {

// The solver keeps its step table (5.6 MB) in its own stack frame; 64 MiB leaves
// ample room for it, the output buffer and any sanitizer's red zones.
constexpr std::size_t kSolverStackBytes = std::size_t{64} << 20;

}  // namespace

int main() { return run_on_own_stack(kSolverStackBytes, solve_cave); }
