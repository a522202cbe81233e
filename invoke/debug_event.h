#pragma once

// What the supervisor does with one debugging event of its program or of a
// further process. Pure: depends only on the event, the option flags and the
// count of live processes.

#include <cstdint>

#include "invoke/invoke.h"
#include "platform/exceptions.h"

namespace supervision {

// Exception codes that are dismissed: the program goes on as if nothing happened.
inline constexpr std::uint32_t breakpoint_code = platform::exception_code::breakpoint;
inline constexpr std::uint32_t segment_notification_code =
    platform::exception_code::segment_notification;
inline constexpr std::uint32_t invalid_handle_code = platform::exception_code::invalid_handle;

// The platform layer writes the codes of signals without an exception of their
// own; the public header promises callers the same range.
static_assert(platform::exception_code::signal_base == INVOKE_SIGNAL_CODE_BASE);
static_assert(platform::exception_code::signal_limit == INVOKE_SIGNAL_CODE_LIMIT);

// The text of a further process that the flags do not allow. Static: never freed.
inline constexpr char child_process_text[] = INVOKE_CHILD_PROCESS_TEXT;

enum class debug_event_kind {
  exception,         // a signal that is an exception (first chance) or a death by a signal (second)
  process_creation,  // the program, or a further process
  process_exit,
  thread_creation,
  thread_exit,
  dll_load,  // an exec
};

struct debug_event {
  debug_event_kind kind = debug_event_kind::exception;
  std::uint32_t exception_code = 0;
  bool first_chance = true;
};

struct event_action {
  bool pass_to_program = false;  // continue as "not handled": deliver the signal
  int live_processes = 0;        // the count after the event
  bool finished = false;         // the last process has exited
  bool record_crash = false;     // outcome INVOKE_CRASH, state crashed, this exception's code
  bool request_stop = false;
  bool terminate_new_process = false;    // a further process that is not allowed
  const char* violation_text = nullptr;  // outcome INVOKE_SECURITY_VIOLATION with this text
};

// The bound on the run's processes at a time that the caller asks for: its
// own `process_limit` with INVOKE_PROCESS_LIMIT in `flags` (0: none), else
// INVOKE_DEFAULT_PROCESS_LIMIT. It holds only where further processes are
// allowed at all.
std::uint32_t process_bound(std::uint32_t flags, std::uint32_t process_limit);

// `process_limit` bounds the live processes when further ones are allowed
// (INVOKE_ALLOW_CHILDREN in `flags`); 0: no bound.
event_action handle_debug_event(const debug_event& event, std::uint32_t flags, int live_processes,
                                std::uint32_t process_limit = 0);

}  // namespace supervision
