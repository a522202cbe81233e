#pragma once

// For the engine's own tests and benchmarks; unreachable through the exported
// `invoke`. Measure a run's memory by sampling alone, as where no memory
// cgroup can be made, even where one could: the code that makes a run's
// memory cgroup honours it.

namespace platform {

void run_without_memory_cgroup(bool without);
bool runs_without_memory_cgroup();

}  // namespace platform
