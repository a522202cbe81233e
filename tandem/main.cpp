#include <new>

#include "command/console.h"
#include "command/inherited_cpu_limit.h"
#include "command/process_setup.h"
#include "tandem/command_line.h"
#include "tandem/interaction.h"
#include "tandem/report.h"
#include "verdict/reproduction.h"

int main(int argc, char** argv) {
  command::prepare_process();
  try {
    const auto settings = tandem::parse_command_line(argc, argv);
    if (!settings) return 0;
    tandem::user_run run;
    tandem::run_interaction(*settings, run);
    run.params.time_limit = command::name_cpu_limit_kill(run.result, run.params.time_limit,
                                                         command::inherited_cpu_rlimit());
    tandem::print_report(run.result, run.params);
    return verdict::reproduce_verdict(run.result);
  } catch (const std::bad_alloc&) {
    // Only the single-threaded stages allocate (the command line, the setup
    // of the run, the report), so there is no thread left to stop here.
    command::print_line("Invocation failed: out of memory");
    return static_cast<int>(tandem::never_started_exit_code);
  }
}
