#include "tandem/console_lock.h"

#include <ctime>

namespace tandem {

std::atomic<std::uint32_t> console_lock{0};

console_guard::console_guard() noexcept {
  while (console_lock.exchange(1, std::memory_order_acquire) != 0) {
    const timespec ten_milliseconds{0, 10'000'000};
    ::nanosleep(&ten_milliseconds, nullptr);
  }
}

console_guard::~console_guard() { console_lock.store(0, std::memory_order_release); }

}  // namespace tandem
