#include "solo/report.h"

#include <string>

#include "verdict/console.h"
#include "verdict/report.h"

namespace solo {

using verdict::print_line;
using verdict::seconds_text;

void print_report(fate what, const invoke_result& result, const options& settings,
                  bool reproducing) {
  const std::string text = verdict::on_one_line(verdict::text_or_reason(result.text));
  switch (what) {
    case fate::ok:
    case fate::nonzero:
      print_line("Program successfully terminated");
      verdict::print_exit_code(result.exit_code);
      break;
    case fate::time_limit:
      verdict::print_time_limit(settings.time_limit);
      break;
    case fate::wall_limit:
      print_line("Wall-clock limit exceeded");
      print_line("Program failed to terminate within ", seconds_text(settings.wall_limit),
                 " sec of wall-clock time");
      break;
    case fate::memory_limit:
      verdict::print_memory_limit(settings.memory_limit);
      break;
    case fate::idleness_limit:
      verdict::print_idleness_limit(verdict::required_utilization, settings.idleness_limit);
      break;
    case fate::output_limit:
      print_line("Output limit exceeded");
      print_line("Program tried to write more than ",
                 std::to_string(settings.output_limit.value_or(0)), " bytes into a file");
      break;
    case fate::crash:
      verdict::print_crash(result.exception_code);
      break;
    case fate::child_process:
      print_line("Security violation: ", text);
      break;
    case fate::failed:
      print_line("Invocation failed: ", text);
      return;
  }
  verdict::print_figures(result, {settings.time_limit, settings.wall_limit, settings.memory_limit});
  if (!reproducing) return;
  switch (what) {
    case fate::time_limit:
      print_line(verdict::reproduction_line(INVOKE_TIME_LIMIT));
      break;
    case fate::memory_limit:
      print_line(verdict::reproduction_line(INVOKE_MEMORY_LIMIT));
      break;
    case fate::idleness_limit:
      print_line(verdict::reproduction_line(INVOKE_IDLENESS_LIMIT));
      break;
    case fate::wall_limit:
      print_line("Simulating wall-clock limit");
      break;
    case fate::crash:
    case fate::output_limit:
      print_line(verdict::reproduction_line(INVOKE_CRASH));
      break;
    default:
      break;
  }
}

}  // namespace solo
