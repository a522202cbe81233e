#pragma once

#include <cstdint>

namespace platform {

// The processors on which a program started now could run its threads at
// once: every processor online. Not the caller's affinity, which the program
// inherits but may widen again on its own (sched_setaffinity), so that a
// figure resting on the count cannot be bent by it. At least 1.
std::uint32_t processor_count();

}  // namespace platform
