// grotto reads n from "cave.in" and writes to "cave.out" the number of steps and the
// step list of the reflected Gray-code walk from the all-zero word to the word with
// its n lowest bits set. Command-line arguments are ignored.

#include <cstddef>
#include <cstdint>
#include <optional>

#include "cave_solver.h"
#include "flip_table.h"
#include "own_stack_thread.h"

namespace {

// Static, so that no stack holds the output buffer: the walk can then be written from
// the main thread too, whatever `ulimit -s` is.
CaveFiles files;

constexpr std::size_t kTableBytes = sizeof(std::int64_t) * kFlipCapacity;
// What the solver needs beyond the table: the frames of reading, formatting and
// writing, and the thread's descriptor and thread-local storage at the stack's top.
// Measured at 12 KiB (13 KiB under the address and undefined-behaviour sanitizers);
// the rest is margin. The stack, 6 MiB once rounded up to whole huge pages, leaves
// the program room under an address-space limit of 16 MiB.
constexpr std::size_t kStackBeyondTable = std::size_t{256} << 10;

// The step table lives in this routine's frame, so on the stack of its thread. Left
// uninitialised on purpose: each entry is written once before it is read, and
// filling it first would double the work.
int solve_with_table(void* argument) {
  std::int64_t flips[kFlipCapacity];
  return solve_cave(*static_cast<CaveFiles*>(argument), flips);
}

}  // namespace

int main() {
  open_cave_files(files);
  if (const std::optional<int> exit_code =
          run_on_own_stack(kTableBytes + kStackBeyondTable, solve_with_table, &files)) {
    return *exit_code;
  }
  // No room for the table's stack, under a tight address-space limit: each step is then
  // computed while it is written, which needs no table and gives the same walk.
  return solve_cave(files, nullptr);
}
