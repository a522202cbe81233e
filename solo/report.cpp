/*
 * Prints the report in up to three steps: the lines for the fate, the figures of the run, and the
 * announcement of a reproduction when one was asked for. The fates failed and internal_error stop
 * after the first step. Limits quoted in the text come from the settings, while exit code, signal
 * and reason come from the result.
 */
#include "solo/report.h"

#include <string>

#include "command/console.h"
#include "command/run_policy.h"
#include "verdict/report.h"

namespace solo {

using command::print_line;
using verdict::seconds_text;

namespace {

// The exception's name, and beside it the signal's where that is another
// name: "  EXCEPTION_ACCESS_VIOLATION (SIGSEGV)", but "  SIGABRT" alone.
std::string crash_line(fate what, const invoke_result& result) {
  std::string line = verdict::exception_line(result.exception_code);
  if (const int signal = crash_signal(what, result); signal != 0) {
    const std::string name = signal_name(signal);
    // The space in front makes this a whole-word test, so a line that merely ends in the same
    // letters still gets the signal's name.
    if (!line.ends_with(" " + name)) line += " (" + name + ")";
  }
  return line;
}

}  // namespace

void print_report(fate what, const invoke_result& result, const options& settings,
                  bool reproducing) {
  // Used by the four fates that quote a reason: child_process, interrupted, failed and
  // internal_error.
  const std::string text = command::on_one_line(verdict::text_or_reason(result.text));
  switch (what) {
    case fate::ok:
    // Both share the heading; the exit code printed below tells them apart.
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
      verdict::print_idleness_limit(command::required_utilization, settings.idleness_limit);
      break;
    case fate::output_limit:
      print_line("Output limit exceeded");
      // Without a limit in the settings this prints 0 instead of reading an empty optional.
      print_line("Program tried to write more than ",
                 std::to_string(settings.output_limit.value_or(0)), " bytes into a file");
      break;
    case fate::crash:
      print_line("Crash");
      print_line(crash_line(what, result));
      break;
    case fate::child_process:
      print_line("Security violation: ", text);
      break;
    case fate::interrupted:
      print_line("Interrupted: ", text);
      break;
    case fate::failed:
      print_line("Invocation failed: ", text);
      // Leaves before the figures and the reproduction line.
      return;
    case fate::internal_error:
      print_line("Internal error: ", text);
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
      // Worded here directly, unlike the other announcements, which come from
      // verdict::reproduction_line.
      print_line("Simulating wall-clock limit");
      break;
    case fate::crash:
    // An exceeded output limit is announced with the same line as a crash.
    case fate::output_limit:
      print_line(verdict::reproduction_line(INVOKE_CRASH));
      break;
    // Normal ends, child_process and interrupted announce nothing, even when `reproducing` is set.
    default:
      break;
  }
}

}  // namespace solo
