#include "invoke/debug_event.h"

#include <gtest/gtest.h>

#include <ostream>

#include "invoke/invoke.h"

namespace supervision {
namespace {

constexpr std::uint32_t ignore_first = INVOKE_IGNORE_FIRST_CHANCE;
constexpr std::uint32_t allow_children = INVOKE_ALLOW_CHILDREN;

struct event_case {
  const char* name;
  debug_event event;
  std::uint32_t flags;
  int live_before;
  event_action expected;
  std::uint32_t process_limit = 0;
};

// Names the case in test listings, instead of a dump of its bytes.
void PrintTo(const event_case& c, std::ostream* out) { *out << c.name; }

event_action expect(int live, bool pass = false, bool crash = false, bool stop = false,
                    bool finished = false, bool terminate_new = false, const char* text = nullptr) {
  event_action action;
  action.live_processes = live;
  action.pass_to_program = pass;
  action.record_crash = crash;
  action.request_stop = stop;
  action.finished = finished;
  action.terminate_new_process = terminate_new;
  action.violation_text = text;
  return action;
}

debug_event exception(std::uint32_t code, bool first_chance) {
  return {debug_event_kind::exception, code, first_chance};
}

class DebugEvent : public testing::TestWithParam<event_case> {};

TEST_P(DebugEvent, ChoosesTheAction) {
  const event_case& c = GetParam();
  const event_action action = handle_debug_event(c.event, c.flags, c.live_before, c.process_limit);
  EXPECT_EQ(action.live_processes, c.expected.live_processes);
  EXPECT_EQ(action.pass_to_program, c.expected.pass_to_program);
  EXPECT_EQ(action.record_crash, c.expected.record_crash);
  EXPECT_EQ(action.request_stop, c.expected.request_stop);
  EXPECT_EQ(action.finished, c.expected.finished);
  EXPECT_EQ(action.terminate_new_process, c.expected.terminate_new_process);
  EXPECT_EQ(action.violation_text, c.expected.violation_text);
}

INSTANTIATE_TEST_SUITE_P(
    Table, DebugEvent,
    testing::Values(
        event_case{"breakpoint_dismissed", exception(breakpoint_code, true), 0, 1, expect(1)},
        event_case{"breakpoint_dismissed_second_chance", exception(breakpoint_code, false), 0, 1,
                   expect(1)},
        event_case{"segment_notification_dismissed", exception(segment_notification_code, true),
                   ignore_first, 1, expect(1)},
        event_case{"invalid_handle_dismissed", exception(invalid_handle_code, false), 0, 1,
                   expect(1)},
        event_case{"first_chance_is_a_crash", exception(0xC0000005, true), 0, 1,
                   expect(1, false, true, true)},
        event_case{"first_chance_ignored", exception(0xC0000005, true), ignore_first, 1,
                   expect(1, true)},
        event_case{"second_chance_is_a_crash", exception(0xC0000005, false), ignore_first, 1,
                   expect(1, false, true, true)},
        event_case{"second_chance_without_flag", exception(0xE0510006, false), 0, 1,
                   expect(1, false, true, true)},
        event_case{"program_created", {debug_event_kind::process_creation}, 0, 0, expect(1)},
        event_case{"child_forbidden",
                   {debug_event_kind::process_creation},
                   0,
                   1,
                   expect(2, false, false, true, false, true, child_process_text)},
        event_case{
            "child_allowed", {debug_event_kind::process_creation}, allow_children, 1, expect(2)},
        event_case{"child_forbidden_whatever_other_flags",
                   {debug_event_kind::process_creation},
                   ignore_first,
                   1,
                   expect(2, false, false, true, false, true, child_process_text)},
        event_case{"child_within_the_process_limit",
                   {debug_event_kind::process_creation},
                   allow_children,
                   2,
                   expect(3),
                   3},
        event_case{"child_past_the_process_limit",
                   {debug_event_kind::process_creation},
                   allow_children,
                   3,
                   expect(4, false, false, true, false, true, child_process_text),
                   3},
        event_case{"process_limit_of_one",
                   {debug_event_kind::process_creation},
                   allow_children,
                   1,
                   expect(2, false, false, true, false, true, child_process_text),
                   1},
        event_case{"process_limit_without_children_allowed",
                   {debug_event_kind::process_creation},
                   0,
                   1,
                   expect(2, false, false, true, false, true, child_process_text),
                   5},
        event_case{"exit_not_last", {debug_event_kind::process_exit}, allow_children, 2, expect(1)},
        event_case{"exit_last",
                   {debug_event_kind::process_exit},
                   0,
                   1,
                   expect(0, false, false, false, true)},
        event_case{"thread_creation", {debug_event_kind::thread_creation}, 0, 1, expect(1)},
        event_case{"thread_exit", {debug_event_kind::thread_exit}, 0, 1, expect(1)},
        event_case{"dll_load", {debug_event_kind::dll_load}, 0, 1, expect(1)}),
    [](const auto& info) { return std::string(info.param.name); });

// The bound the supervisor holds: the caller's with its flag, 0 for none,
// else the default.
TEST(ProcessBound, IsTheCallersWithItsFlagElseTheDefault) {
  constexpr std::uint32_t given = INVOKE_PROCESS_LIMIT;
  EXPECT_EQ(process_bound(allow_children, 0), INVOKE_DEFAULT_PROCESS_LIMIT);
  EXPECT_EQ(process_bound(allow_children, 5), INVOKE_DEFAULT_PROCESS_LIMIT);  // the field unread
  EXPECT_EQ(process_bound(allow_children | given, 5), 5u);
  EXPECT_EQ(process_bound(allow_children | given, 0), 0u);
}

}  // namespace
}  // namespace supervision
