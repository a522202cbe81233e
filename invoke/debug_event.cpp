#include "invoke/debug_event.h"

#include "invoke/invoke.h"

namespace supervision {
namespace {

bool is_dismissed(std::uint32_t code) {
  return code == breakpoint_code || code == segment_notification_code ||
         code == invalid_handle_code;
}

}  // namespace

std::uint32_t process_bound(std::uint32_t flags, std::uint32_t process_limit) {
  return (flags & INVOKE_PROCESS_LIMIT) != 0 ? process_limit : INVOKE_DEFAULT_PROCESS_LIMIT;
}

event_action handle_debug_event(const debug_event& event, std::uint32_t flags, int live_processes,
                                std::uint32_t process_limit) {
  event_action action;
  action.live_processes = live_processes;
  switch (event.kind) {
    case debug_event_kind::exception:
      if (is_dismissed(event.exception_code)) break;
      if (event.first_chance && (flags & INVOKE_IGNORE_FIRST_CHANCE) != 0) {
        action.pass_to_program = true;
        break;
      }
      action.record_crash = true;
      action.request_stop = true;
      break;
    case debug_event_kind::process_creation:
      action.live_processes = live_processes + 1;
      if (action.live_processes > 1 &&
          ((flags & INVOKE_ALLOW_CHILDREN) == 0 ||
           (process_limit != 0 &&
            static_cast<std::uint32_t>(action.live_processes) > process_limit))) {
        action.request_stop = true;
        action.terminate_new_process = true;
        action.violation_text = child_process_text;
      }
      break;
    case debug_event_kind::process_exit:
      action.live_processes = live_processes > 0 ? live_processes - 1 : 0;
      action.finished = action.live_processes == 0;
      break;
    case debug_event_kind::thread_creation:
    case debug_event_kind::thread_exit:
    case debug_event_kind::dll_load:
      break;
  }
  return action;
}

}  // namespace supervision
