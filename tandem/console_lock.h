#pragma once

#include <atomic>
#include <cstdint>

#include "command/console.h"

namespace tandem {

// Serialises the progress lines of the two threads of a run: 0 free, 1 held.
// Taken by test-and-set; a taker that finds it held sleeps 10 ms and tries
// again. Not re-entrant, no timeout, no fairness.
extern std::atomic<std::uint32_t> console_lock;

// Holds console_lock for its lifetime.
class console_guard {
 public:
  console_guard() noexcept;
  ~console_guard();
  console_guard(const console_guard&) = delete;
  console_guard& operator=(const console_guard&) = delete;
};

// print_line under console_lock.
template <typename... Parts>
void print_locked_line(const Parts&... parts) noexcept {
  const console_guard guard;
  command::print_line(parts...);
}

}  // namespace tandem
