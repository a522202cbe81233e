#include <new>

#include "tandem/command_line.h"
#include "tandem/console.h"
#include "tandem/inherited_cpu_limit.h"
#include "tandem/interaction.h"
#include "tandem/process_setup.h"
#include "tandem/report.h"
#include "tandem/reproduction.h"

int main(int argc, char** argv) {
  tandem::prepare_tandem_process();
  try {
    const auto settings = tandem::parse_command_line(argc, argv);
    if (!settings) return 0;
    tandem::user_run run;
    tandem::run_interaction(*settings, run);
    tandem::name_cpu_limit_kill(run.result, run.params, tandem::inherited_cpu_rlimit());
    tandem::print_report(run.result, run.params);
    return tandem::reproduce_verdict(run.result);
  } catch (const std::bad_alloc&) {
    // Only the single-threaded stages allocate (the command line, the setup
    // of the run, the report), so there is no thread left to stop here.
    tandem::print_line("Invocation failed: out of memory");
    return static_cast<int>(tandem::never_started_exit_code);
  }
}
