/*
 * Prints the user program's fate, one branch per outcome. Branches that break go on to the line
 * announcing the reproduction; those that return end the report without it, as a normal end, a
 * violation or a failed invocation does.
 */
#include "tandem/report.h"

#include "command/console.h"
#include "verdict/report.h"

namespace tandem {

using command::print_line;
using verdict::text_or_reason;

void print_report(const invoke_result& result, const invoke_params& params) {
  switch (result.outcome) {
    case INVOKE_OK:
      print_line("User program successfully terminated");
      verdict::print_exit_code(result.exit_code);
      verdict::print_figures(result, {params.time_limit, 0, params.memory_limit});
      return;
    case INVOKE_TIME_LIMIT:
      // This is the limit in params, not the time used: main may first have replaced it with the
      // one name_cpu_limit_kill returned.
      verdict::print_time_limit(params.time_limit);
      break;
    case INVOKE_MEMORY_LIMIT:
      verdict::print_memory_limit(params.memory_limit);
      break;
    case INVOKE_IDLENESS_LIMIT:
      verdict::print_idleness_limit(params.required_utilization, params.idleness_limit);
      break;
    case INVOKE_CRASH:
      verdict::print_crash(result.exception_code);
      break;
    case INVOKE_SECURITY_VIOLATION:
      print_line("Security violation: ", text_or_reason(result.text));
      return;
    default:
      print_line("Invocation failed: ", text_or_reason(result.text));
      return;
  }
  print_line(verdict::reproduction_line(result.outcome));
}

}  // namespace tandem
