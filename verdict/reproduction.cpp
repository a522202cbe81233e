#include "verdict/reproduction.h"

#include <pthread.h>
#include <unistd.h>

#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "command/inherited_cpu_limit.h"

namespace verdict {

namespace {

// The stack of each further spinning thread. The spin touches next to none:
// the smallest stack keeps an address-space limit from refusing the thread.
// A sanitizer's runtime sets up each thread on its own stack first.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr std::size_t spin_stack_bytes = 1024 * 1024;
#else
const std::size_t spin_stack_bytes = PTHREAD_STACK_MIN;
#endif

// The newest block of the memory reproduction. Its address escapes here, so
// the allocations and the writes into them cannot be optimised away.
void* volatile newest_block = nullptr;

[[noreturn]] void spin_forever() {
  // Each thread counts its own turns: a volatile write is an effect that the
  // compiler must keep (an infinite loop without one is undefined), and no
  // two threads share the word.
  volatile std::uint64_t turns = 0;
  for (;;) turns = turns + 1;
}

void* spin_on_thread(void*) { spin_forever(); }

}  // namespace

// The main thread and one detached thread for each further processor, none
// ever ending. A judge that counts the whole tree sees the limit passed no
// later than with one thread. A thread that cannot be created (a process
// limit, no memory) only makes the spin narrower.
void spin_until_killed() {
  pthread_attr_t attributes;
  if (::pthread_attr_init(&attributes) == 0) {
    ::pthread_attr_setdetachstate(&attributes, PTHREAD_CREATE_DETACHED);
    ::pthread_attr_setstacksize(&attributes, spin_stack_bytes);
    for (int more = command::usable_processors() - 1; more > 0; --more) {
      pthread_t thread;
      if (::pthread_create(&thread, &attributes, spin_on_thread, nullptr) != 0) break;
    }
    ::pthread_attr_destroy(&attributes);
  }
  spin_forever();
}

// Each block zero-filled and then written all over, and none freed, so every
// block stays resident. Aborting when the system refuses a block is how a
// program of its own ends when an allocation fails: an outer judge then sees a
// process that died at its peak memory, never one that spins (a time limit) or
// idles (an idleness limit).
void grow_until_killed() {
  constexpr std::size_t block_size = 1024 * 1024;
  for (;;) {
    void* block = std::calloc(1, block_size);
    if (block == nullptr) std::abort();
    std::memset(block, 0xCA, block_size);
    newest_block = block;
  }
}

void sleep_until_killed() {
  for (;;) ::sleep(1);
}

int die_of(std::uint32_t exception_code, std::uint32_t exit_code) {
  invoke_raise_exception(exception_code);
  // Still alive: the code stands for no deadly signal, or something watching
  // the process swallowed it. A crash must not end as a success, and a
  // program that invoke terminated has exit code 0.
  return exit_code != 0 ? static_cast<int>(exit_code) : survived_crash_exit_code;
}

int reproduce_verdict(const invoke_result& result) {
  switch (result.outcome) {
    case INVOKE_TIME_LIMIT:
      // The kernel's CPU limit, inherited from the outer judge, ended the
      // program: the command has the same limit, and spinning would only
      // bring the same signal later.
      if (command::is_cpu_limit_signal_code(result.exception_code)) {
        invoke_raise_exception(result.exception_code);
      }
      spin_until_killed();
    case INVOKE_MEMORY_LIMIT:
      grow_until_killed();
    case INVOKE_IDLENESS_LIMIT:
      sleep_until_killed();
    case INVOKE_CRASH:
      return die_of(result.exception_code, result.exit_code);
    default:
      return static_cast<int>(result.exit_code);
  }
}

}  // namespace verdict
