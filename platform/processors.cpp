#include "platform/processors.h"

#include <unistd.h>

namespace platform {

std::uint32_t processor_count() {
  // The C library reads a file of the system for it: asked once.
  static const std::uint32_t count = [] {
    const long online = sysconf(_SC_NPROCESSORS_ONLN);
    return online > 0 ? static_cast<std::uint32_t>(online) : 1u;
  }();
  return count;
}

}  // namespace platform
