#include "command/inherited_cpu_limit.h"

#include <sched.h>
#include <sys/resource.h>

#include <algorithm>
#include <csignal>

namespace command {

namespace {

constexpr std::uint64_t lag_per_processor_ms = 200;

std::uint64_t limit_ms(std::uint64_t seconds) {
  if (seconds == RLIM_INFINITY) return 0;
  return seconds * 1000;
}

bool reached(std::uint64_t cpu_time, std::uint64_t limit, std::uint64_t lag) {
  return limit != 0 && cpu_time + lag >= limit;
}

}  // namespace

cpu_rlimit inherited_cpu_rlimit() {
  rlimit limit{};
  if (::getrlimit(RLIMIT_CPU, &limit) != 0) return {};
  return cpu_rlimit_of(limit.rlim_cur, limit.rlim_max, usable_processors());
}

cpu_rlimit cpu_rlimit_of(std::uint64_t soft, std::uint64_t hard, int processors) {
  return {limit_ms(soft), limit_ms(hard),
          lag_per_processor_ms * static_cast<std::uint64_t>(processors)};
}

int usable_processors() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (::sched_getaffinity(0, sizeof set, &set) != 0) return 1;
  return std::max(CPU_COUNT(&set), 1);
}

bool is_cpu_limit_signal_code(std::uint32_t code) {
  return code == INVOKE_SIGNAL_CODE(SIGXCPU) || code == INVOKE_SIGNAL_CODE(SIGKILL);
}

std::optional<cpu_limit_kill> time_limit_of_cpu_kill(const invoke_result& result,
                                                     std::uint32_t time_limit,
                                                     const cpu_rlimit& inherited) {
  if (result.outcome != INVOKE_CRASH || !is_cpu_limit_signal_code(result.exception_code)) {
    return std::nullopt;
  }
  // The kernel checks the hard limit only while a soft one is set.
  const std::uint64_t inherited_limit = inherited.soft_ms == 0 ? 0
                                        : result.exception_code == INVOKE_SIGNAL_CODE(SIGXCPU)
                                            ? inherited.soft_ms
                                            : inherited.hard_ms;
  const bool by_inherited_limit = reached(result.cpu_time, inherited_limit, inherited.lag_ms);
  const bool own_limit_reached = time_limit != 0 && result.cpu_time >= time_limit;
  if (own_limit_reached) return cpu_limit_kill{time_limit, by_inherited_limit};
  if (!by_inherited_limit) return std::nullopt;
  return cpu_limit_kill{
      static_cast<std::uint32_t>(std::min<std::uint64_t>(inherited_limit, UINT32_MAX)), true};
}

std::uint32_t name_cpu_limit_kill(invoke_result& result, std::uint32_t time_limit,
                                  const cpu_rlimit& inherited) {
  const auto kill = time_limit_of_cpu_kill(result, time_limit, inherited);
  if (!kill) return time_limit;
  result.outcome = INVOKE_TIME_LIMIT;
  if (!kill->by_inherited_limit) result.exception_code = 0;
  return kill->time_limit;
}

}  // namespace command
