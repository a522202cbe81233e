#include "invoke/wait_period.h"

#include <algorithm>
#include <cmath>

namespace supervision {

std::int64_t wait_period_ns(std::uint32_t time_limit_ms, std::uint32_t cpu_time_ms,
                            double utilization) {
  if (time_limit_ms == 0) return longest_wait_ns;
  constexpr std::int64_t ns_per_ms = 1'000'000;
  const std::int64_t remaining_ns =
      (static_cast<std::int64_t>(time_limit_ms) + 1 - cpu_time_ms) * ns_per_ms;
  if (remaining_ns >= longest_wait_ns) return longest_wait_ns;
  const double rate = std::isnan(utilization) ? 1.0 : std::clamp(utilization, 1.0, 64.0);
  return std::clamp(static_cast<std::int64_t>(static_cast<double>(remaining_ns) / rate),
                    shortest_wait_ns, longest_wait_ns);
}

}  // namespace supervision

namespace supervision {

double assumed_growth_rate(std::uint32_t threads, std::uint32_t processors, double growth_seen) {
  const std::uint32_t at_once = std::max(1u, std::min(threads, std::max(1u, processors)));
  const double worst = fastest_growth_per_thread * at_once;
  return std::isnan(growth_seen) ? worst : std::max(worst, growth_seen);
}

std::int64_t memory_wait_ns(std::uint32_t memory_limit, std::uint64_t used, double growth_rate) {
  if (memory_limit == 0) return longest_wait_ns;
  if (used >= memory_limit) return shortest_wait_ns;
  const double headroom = static_cast<double>(memory_limit - used) +
                          static_cast<double>(memory_limit) * overshoot_allowed;
  const double seconds = headroom / std::max(growth_rate, 1.0);
  if (seconds * 1e9 >= static_cast<double>(longest_wait_ns)) return longest_wait_ns;
  constexpr std::int64_t quarter_ms = 250'000;
  const auto wait = static_cast<std::int64_t>(seconds * 1e9) / quarter_ms * quarter_ms;
  return std::max(wait, shortest_wait_ns);
}

waits next_waits(const wait_basis& basis) {
  waits next{};
  next.period_ns = wait_period_ns(basis.time_limit, basis.cpu_time, basis.utilization);
  next.memory_ns =
      memory_wait_ns(basis.memory_limit, basis.memory,
                     assumed_growth_rate(basis.threads, basis.processors, basis.growth_seen));
  next.timer_ns = std::min(next.period_ns, next.memory_ns);
  return next;
}

}  // namespace supervision
