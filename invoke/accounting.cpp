#include "invoke/accounting.h"

#include <signal.h>

#include <algorithm>

namespace supervision {

pass_result accounting_pass(const invoke_status& previous, const measurement& now,
                            const invoke_params& params) {
  pass_result result{previous, std::nullopt, false};
  invoke_status& status = result.status;
  status.cpu_time = now.cpu_time;
  status.wall_time = now.wall_time;
  status.memory = now.memory;
  status.peak_memory = now.peak_memory;

  const std::uint32_t cpu_used = now.cpu_time - previous.cpu_time;
  const std::uint32_t wall_passed = now.wall_time - previous.wall_time;
  if (now.wall_time != previous.wall_time) {
    status.utilization = static_cast<double>(cpu_used) / static_cast<double>(wall_passed);
  }

  if (params.required_utilization > status.utilization) {
    status.idle_time += wall_passed;
    if (params.idleness_limit != 0 && status.idle_time > params.idleness_limit) {
      result.stop = true;
      result.outcome = INVOKE_IDLENESS_LIMIT;
    }
  } else {
    status.idle_time = 0;
  }
  if (params.time_limit != 0 && status.cpu_time > params.time_limit) {
    result.stop = true;
    result.outcome = INVOKE_TIME_LIMIT;
  }
  if (memory_limit_passed(now, params.memory_limit)) {
    result.stop = true;
    result.outcome = INVOKE_MEMORY_LIMIT;
  }
  return result;
}

bool memory_limit_passed(const measurement& now, std::uint32_t memory_limit) {
  return memory_limit != 0 &&
         (now.peak_memory > memory_limit || now.memory_refused || now.peak_reset);
}

cpu_split split_cpu_time(std::uint32_t cpu_time, std::int64_t user_samples,
                         std::int64_t total_samples) {
  if (total_samples <= 0) return {cpu_time, 0};
  const auto user =
      static_cast<unsigned __int128>(std::clamp<std::int64_t>(user_samples, 0, total_samples));
  const auto total = static_cast<unsigned __int128>(total_samples);
  const auto user_time =
      static_cast<std::uint32_t>((user * cpu_time + total / 2) / total);  // rounded
  return {user_time, cpu_time - user_time};
}

void write_end_of_run(const final_measurement& figures, const program_ending& program,
                      invoke_result& result) {
  result.cpu_time = figures.cpu_time;
  if (figures.detailed) {
    const cpu_split split =
        split_cpu_time(figures.cpu_time, figures.user_samples, figures.total_samples);
    result.user_time = split.user;
    result.system_time = split.system;
  }
  result.wall_time = figures.wall_time;
  result.peak_memory = figures.peak_memory;
  // The kill may come at the program's exit stop, or between two threads' ends.
  const bool exited_by_itself = program.reaped && program.signal == 0;
  const bool ended_for_memory = program.memory_refused && program.signal == SIGKILL;
  const bool terminated = (program.killed || ended_for_memory) && !exited_by_itself;
  if (terminated) {
    result.exit_code = 0;
  } else if (program.signal != 0) {
    result.exit_code = 128 + static_cast<std::uint32_t>(program.signal);
  } else {
    result.exit_code = static_cast<std::uint32_t>(program.exit_code);
  }
  result.terminated = terminated ? 1 : 0;
}

}  // namespace supervision
