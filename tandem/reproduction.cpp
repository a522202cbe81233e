#include "tandem/reproduction.h"

#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "platform/exceptions.h"

namespace tandem {

namespace {

// Written on every turn of the spin so that the loop has an effect the
// compiler must keep (an infinite loop without one is undefined).
volatile std::uint64_t spin_turns = 0;

// The newest block of the memory reproduction. Its address escapes here, so
// the allocations and the writes into them cannot be optimised away.
void* volatile newest_block = nullptr;

[[noreturn]] void spin_forever() {
  for (;;) spin_turns = spin_turns + 1;
}

// Takes 1 MiB after 1 MiB, each zero-filled and then written all over, and
// frees none of them, so every block stays resident. When the system refuses
// a block the process aborts, as a program of its own ends when an allocation
// fails: an outer judge then sees a process that died at its peak memory,
// never one that spins (a time limit) or idles (an idleness limit).
[[noreturn]] void grow_forever() {
  constexpr std::size_t block_size = 1024 * 1024;
  for (;;) {
    void* block = std::calloc(1, block_size);
    if (block == nullptr) std::abort();
    std::memset(block, 0xCA, block_size);
    newest_block = block;
  }
}

[[noreturn]] void sleep_forever() {
  for (;;) ::sleep(1);
}

}  // namespace

int reproduce_verdict(const invoke_result& result) {
  switch (result.outcome) {
    case INVOKE_TIME_LIMIT:
      spin_forever();
    case INVOKE_MEMORY_LIMIT:
      grow_forever();
    case INVOKE_IDLENESS_LIMIT:
      sleep_forever();
    case INVOKE_CRASH:
      platform::raise_exception(result.exception_code);
      // Still alive: the code stands for no deadly signal, or something
      // watching tandem swallowed it. A crash must not end as a success, and
      // a program that invoke terminated has exit code 0.
      return result.exit_code != 0 ? static_cast<int>(result.exit_code) : survived_crash_exit_code;
    default:
      return static_cast<int>(result.exit_code);
  }
}

}  // namespace tandem
