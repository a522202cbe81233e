#include "invoke/further_processes.h"

#include "platform/process_meter.h"

namespace supervision {

// The exact CPU clock of each process (platform/process_meter.h).
void further_processes_cpu::add(pid_t pid) {
  live_.try_emplace(pid, process_clock{platform::process_cpu_clock(pid), 0});
}

void further_processes_cpu::take(process_clock& process) {
  timespec used{};
  if (clock_gettime(process.clock, &used) != 0) return;
  const std::int64_t ns = static_cast<std::int64_t>(used.tv_sec) * 1'000'000'000 + used.tv_nsec;
  if (ns <= process.used_ns) return;
  live_ns_ += ns - process.used_ns;
  process.used_ns = ns;
}

void further_processes_cpu::read(pid_t pid) {
  if (const auto found = live_.find(pid); found != live_.end()) take(found->second);
}

void further_processes_cpu::read_all() {
  for (auto& [pid, process] : live_) take(process);
}

void further_processes_cpu::ended(pid_t pid) {
  const auto found = live_.find(pid);
  if (found == live_.end()) return;
  live_ns_ -= found->second.used_ns;
  ended_ns_ += found->second.used_ns;
  live_.erase(found);
}

}  // namespace supervision
