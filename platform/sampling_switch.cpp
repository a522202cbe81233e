#include "platform/sampling_switch.h"

#include <atomic>

namespace platform {
namespace {
std::atomic<bool> without_memory_cgroup{false};
}  // namespace

void run_without_memory_cgroup(bool without) { without_memory_cgroup = without; }
bool runs_without_memory_cgroup() { return without_memory_cgroup; }

}  // namespace platform
