/*
 * Words the jury's end as one line of text plus a failure flag. A normal end is phrased directly
 * from its exit code; the other outcomes get their detail from what_failed, behind a common
 * prefix.
 */
#include "tandem/jury_end.h"

#include <string_view>

#include "verdict/report.h"

namespace tandem {

namespace {

using verdict::text_or_reason;

constexpr std::string_view failed_prefix = "Jury program failed: ";

std::string what_failed(const invoke_result& result) {
  switch (result.outcome) {
    case INVOKE_CRASH:
      return "Crash, " + verdict::exception_description(result.exception_code);
    case INVOKE_TIME_LIMIT:
      return "Time limit exceeded";
    case INVOKE_MEMORY_LIMIT:
      return "Memory limit exceeded";
    case INVOKE_IDLENESS_LIMIT:
      return "Idleness limit exceeded";
    case INVOKE_SECURITY_VIOLATION:
      return "Security violation: " + text_or_reason(result.text);
    // Also takes outcomes that have no case above, so the line is never left without a reason.
    default:
      return "Invocation failed: " + text_or_reason(result.text);
  }
}

}  // namespace

jury_end describe_jury_end(const invoke_result& result) {
  if (result.outcome == INVOKE_OK) {
    return {"Jury program terminated, exit code " + std::to_string(result.exit_code),
            result.exit_code != 0};
  }
  return {std::string(failed_prefix) + what_failed(result), true};
}

}  // namespace tandem
