#include "solo/report.h"

#include <string>

#include "tandem/console.h"
#include "tandem/report.h"

namespace solo {

namespace {

using tandem::print_line;
using tandem::seconds_text;

// " of <limit>" when there is a limit.
std::string of_seconds(std::uint32_t limit) {
  return limit != 0 ? " of " + seconds_text(limit) : std::string();
}

void print_figures(const invoke_result& result, const options& settings) {
  print_line("  time consumed: ", seconds_text(result.cpu_time), of_seconds(settings.time_limit),
             " sec");
  print_line("  time passed:   ", seconds_text(result.wall_time), of_seconds(settings.wall_limit),
             " sec");
  const std::string memory_limit =
      settings.memory_limit != 0 ? " of " + std::to_string(settings.memory_limit) : std::string();
  print_line("  peak memory:   ", std::to_string(result.peak_memory), memory_limit, " bytes");
}

// The exception's name, and beside it the signal's where that is another
// name: "  EXCEPTION_ACCESS_VIOLATION (SIGSEGV)", but "  SIGABRT" alone.
std::string crash_line(fate what, const invoke_result& result) {
  std::string line = tandem::exception_line(result.exception_code);
  if (const int signal = crash_signal(what, result); signal != 0) {
    const std::string name = signal_name(signal);
    if (!line.ends_with(" " + name)) line += " (" + name + ")";
  }
  return line;
}

}  // namespace

void print_report(fate what, const invoke_result& result, const options& settings,
                  bool reproducing) {
  const std::string text = tandem::on_one_line(tandem::text_or_reason(result.text));
  switch (what) {
    case fate::ok:
    case fate::nonzero:
      print_line("Program successfully terminated");
      print_line("  exit code:     ", std::to_string(result.exit_code));
      break;
    case fate::time_limit:
      print_line("Time limit exceeded");
      print_line("Program failed to terminate within ", seconds_text(settings.time_limit), " sec");
      break;
    case fate::wall_limit:
      print_line("Wall-clock limit exceeded");
      print_line("Program failed to terminate within ", seconds_text(settings.wall_limit),
                 " sec of wall-clock time");
      break;
    case fate::memory_limit:
      print_line("Memory limit exceeded");
      print_line("Program tried to allocate more than ", std::to_string(settings.memory_limit),
                 " bytes");
      break;
    case fate::idleness_limit:
      print_line("Idleness limit exceeded");
      print_line("Program utilized less than ",
                 tandem::format_fixed(static_cast<float>(required_utilization * 100), 0, 2),
                 "% of processor time for more than ", seconds_text(settings.idleness_limit),
                 " sec");
      break;
    case fate::output_limit:
      print_line("Output limit exceeded");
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
      return;
    case fate::internal_error:
      print_line("Internal error: ", text);
      return;
  }
  print_figures(result, settings);
  if (!reproducing) return;
  switch (what) {
    case fate::time_limit:
      print_line("Simulating time limit");
      break;
    case fate::memory_limit:
      print_line("Simulating memory limit");
      break;
    case fate::idleness_limit:
      print_line("Simulating idleness limit");
      break;
    case fate::wall_limit:
      print_line("Simulating wall-clock limit");
      break;
    case fate::crash:
    case fate::output_limit:
      print_line("Throwing exception down");
      break;
    default:
      break;
  }
}

}  // namespace solo
