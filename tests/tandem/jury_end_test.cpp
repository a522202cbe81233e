/*
 * Turns hand-made results of a jury program into descriptions and checks both the report line and
 * the failed flag. A table supplies the cases, and one loop copies each into an invoke_result and
 * passes it to tandem::describe_jury_end, so no process is started.
 */
#include "tandem/jury_end.h"

#include <gtest/gtest.h>

#include <csignal>
#include <string>
#include <vector>

namespace {

TEST(JuryEnd, FailsEveryEndButANormalOneWithExitCode0) {
  struct end_case {
    std::int32_t outcome;
    // Unsigned, so the largest value must be printed as 4294967295 and not as -1.
    std::uint32_t exit_code;
    std::uint32_t exception_code;
    // May be null: INVOKE_FAILED without a text must still give a full line, ending in "no reason
    // given".
    const char* text;
    std::string line;
    bool failed;
  };
  const std::vector<end_case> cases = {
      {INVOKE_OK, 0, 0, nullptr, "Jury program terminated, exit code 0", false},
      {INVOKE_OK, 3, 0, nullptr, "Jury program terminated, exit code 3", true},
      {INVOKE_OK, 4294967295u, 0, nullptr, "Jury program terminated, exit code 4294967295", true},
      {INVOKE_CRASH, 0, 0xC0000005u, nullptr,
       "Jury program failed: Crash, EXCEPTION_ACCESS_VIOLATION", true},
      {INVOKE_CRASH, 0, INVOKE_SIGNAL_CODE(SIGABRT), nullptr, "Jury program failed: Crash, SIGABRT",
       true},
      {INVOKE_CRASH, 0, 0xE06D7363u, nullptr,
       "Jury program failed: Crash, Unknown exception: e06d7363", true},
      {INVOKE_SECURITY_VIOLATION, 0, 0, "No such file or directory",
       "Jury program failed: Security violation: No such file or directory", true},
      {INVOKE_TIME_LIMIT, 0, 0, nullptr, "Jury program failed: Time limit exceeded", true},
      {INVOKE_MEMORY_LIMIT, 0, 0, nullptr, "Jury program failed: Memory limit exceeded", true},
      {INVOKE_IDLENESS_LIMIT, 0, 0, nullptr, "Jury program failed: Idleness limit exceeded", true},
      {INVOKE_FAILED, 0, 0, nullptr, "Jury program failed: Invocation failed: no reason given",
       true},
  };
  for (const end_case& end : cases) {
    // The braces zero whatever fields the table does not set.
    invoke_result result{};
    result.outcome = end.outcome;
    result.exit_code = end.exit_code;
    result.exception_code = end.exception_code;
    // The cast only fits the field's type: these are string literals, which must not be written to
    // or freed.
    result.text = const_cast<char*>(end.text);
    const tandem::jury_end described = tandem::describe_jury_end(result);
    EXPECT_EQ(described.line, end.line);
    // The line is printed on a mismatch because a bare true or false would not tell which case
    // failed.
    EXPECT_EQ(described.failed, end.failed) << end.line;
  }
}

}  // namespace
