// The engine's helpers for its callers (invoke.h): the names and signals of
// the exception codes that results carry, the reproduction of a code's end,
// and the readying of the memory groups' place. The commands above the engine
// reach the platform only through these.

#include <array>
#include <new>
#include <string>

#include "invoke/invoke.h"
#include "platform/exceptions.h"
#include "platform/memory_cgroup.h"

namespace {

constexpr std::size_t signal_code_count = INVOKE_SIGNAL_CODE_LIMIT - INVOKE_SIGNAL_CODE_BASE;

// The names of the signal range, made once: the real-time signals' names
// depend on the C library's SIGRTMIN, known only at run time. Static, so the
// callers get text that lives as long as the process.
const std::array<std::string, signal_code_count>& signal_code_names() {
  static const std::array<std::string, signal_code_count> names = [] {
    std::array<std::string, signal_code_count> made;
    for (std::size_t at = 0; at < made.size(); ++at) {
      made[at] = platform::signal_exception_name(INVOKE_SIGNAL_CODE(at));
    }
    return made;
  }();
  return names;
}

}  // namespace

extern "C" {

__attribute__((visibility("default"))) const char* invoke_exception_name(uint32_t code) {
  if (const std::string_view name = platform::exception_name(code); !name.empty()) {
    return name.data();  // the table's literals end with their terminator
  }
  if (!INVOKE_IS_SIGNAL_CODE(code)) return nullptr;
  try {
    return signal_code_names()[code - INVOKE_SIGNAL_CODE_BASE].c_str();
  } catch (const std::bad_alloc&) {
    return nullptr;  // nothing may cross into a C caller; made again at the next call
  }
}

__attribute__((visibility("default"))) int invoke_signal_of_exception(uint32_t code) {
  return platform::signal_of_exception(code);
}

__attribute__((visibility("default"))) void invoke_raise_exception(uint32_t code) {
  platform::raise_exception(code);
}

__attribute__((visibility("default"))) invoke_bool invoke_ready_memory_groups(void) {
  return platform::memory_cgroup_site().has_value() ? 1 : 0;
}

}  // extern "C"
