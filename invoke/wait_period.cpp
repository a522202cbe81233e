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
