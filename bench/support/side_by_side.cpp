#include "side_by_side.h"

#include <cstdio>
#include <string>

#include "median.h"
#include "spawned_run.h"

namespace support {

bool side_by_side::run_once(const std::vector<std::string>& launched,
                            const std::vector<std::string>& direct) {
  spawned_run direct_run;
  spawned_run launched_run;
  launched_first = !launched_first;
  if (launched_first) launched_run = spawn_and_wait(launched);
  direct_run = spawn_and_wait(direct);
  if (!launched_first) launched_run = spawn_and_wait(launched);
  direct_wall.push_back(direct_run.wall_seconds);
  launched_wall.push_back(launched_run.wall_seconds);
  direct_cpu.push_back(direct_run.cpu_seconds);
  launched_cpu.push_back(launched_run.cpu_seconds);
  return direct_run.status == 0 && launched_run.status == 0;
}

void print_start_up(const side_by_side& figures, std::string_view launched, double wall_target_ms,
                    double cpu_target_ms) {
  const std::string name(launched);
  const double wall = median(figures.launched_wall) * 1000;
  const double direct_wall = median(figures.direct_wall) * 1000;
  const double cpu = median(figures.launched_cpu) * 1000;
  const double direct_cpu = median(figures.direct_cpu) * 1000;
  std::printf(
      "start-up: %s %.2f ms, direct %.2f ms, overhead %+.2f ms (target at most +%g ms)\n"
      "start-up CPU (user+system, whole tree): %s %.2f ms, direct %.2f ms, overhead %+.2f ms "
      "(target at most +%g ms)\n",
      name.c_str(), wall, direct_wall, wall - direct_wall, wall_target_ms, name.c_str(), cpu,
      direct_cpu, cpu - direct_cpu, cpu_target_ms);
}

}  // namespace support
