#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "command/console.h"
#include "command/inherited_cpu_limit.h"
#include "command/process_setup.h"
#include "solo/command_quoting.h"
#include "solo/fate.h"
#include "solo/files.h"
#include "solo/interruption.h"
#include "solo/options.h"
#include "solo/report.h"
#include "solo/run.h"
#include "solo/run_setup.h"
#include "verdict/box_request.h"
#include "verdict/reproduction.h"

namespace {

// A caller may start solo with a standard descriptor closed; the files solo
// opens would then take its number and reach the program as its stream (the
// meta file as its standard output, say). The null device takes it first.
void fill_standard_descriptors() {
  for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
    if (::fcntl(fd, F_GETFD) >= 0 || errno != EBADF) continue;
    const int opened = ::open("/dev/null", O_RDWR);
    if (opened >= 0 && opened != fd) ::close(opened);  // another descriptor was free first
  }
}

void say(std::string_view text) {
  command::write_all(STDERR_FILENO, "solo: " + std::string(text) + "\n");
}

// Ends solo the way the program ended, with the verdict library's
// reproductions: returns only for the fates that end with an exit status.
void reproduce(solo::fate what, const invoke_result& result) {
  switch (what) {
    case solo::fate::time_limit:
    case solo::fate::memory_limit:
    case solo::fate::idleness_limit:
    case solo::fate::crash:
      verdict::reproduce_verdict(result);
      return;
    case solo::fate::wall_limit:
      // An outer judge's wall clock sees a process that sleeps as long.
      verdict::sleep_until_killed();
    case solo::fate::output_limit:
      // A program that outlived its SIGXFSZ still tried to write too much.
      verdict::die_of(INVOKE_SIGNAL_CODE(SIGXFSZ), 0);
      return;
    default:
      return;
  }
}

bool is_reproduced(solo::fate what) {
  switch (what) {
    case solo::fate::time_limit:
    case solo::fate::wall_limit:
    case solo::fate::memory_limit:
    case solo::fate::idleness_limit:
    case solo::fate::output_limit:
    case solo::fate::crash:
      return true;
    default:
      return false;
  }
}

// `own_environment` is solo's (main's third argument: solo never changes it).
int run_and_report(const solo::options& settings, char* const* own_environment) {
  // A path to show that is not there is the command line's fault, told
  // before anything is opened or run: never a smaller view than asked for.
  if (const std::string unreachable = verdict::first_unreachable_path(settings.box);
      !unreachable.empty()) {
    say("--dir: " + unreachable);
    return solo::usage_exit_status;
  }
  std::string failure;
  solo::meta_file meta;
  if (settings.meta) {
    meta = solo::open_meta_file(*settings.meta, failure);
    if (!meta.fd) {
      say(failure);
      return solo::usage_exit_status;
    }
  }

  solo::redirections files = solo::open_redirections(settings);
  solo::finished_run run;
  if (solo::interruption() != 0) {
    // Before the start (a signal that also broke the open of a file: a FIFO
    // with no writer yet): the program is stopped before it started.
    run.result.outcome = INVOKE_OK;
    run.result.terminated = 1;
    run.interrupted = true;
  } else if (!files.failure.empty()) {
    run.result.outcome = INVOKE_FAILED;
    run.text = files.failure;
  } else {
    const std::optional<solo::environment_block> environment =
        solo::environment_of(settings, own_environment);
    invoke_params params = solo::params_of(settings, files);
    const std::vector<invoke_path> shown_paths = verdict::engine_paths(settings.box);
    verdict::apply_box_request(settings.box, shown_paths, params);
    if (environment) {
      params.flags |= INVOKE_ENVIRONMENT;
      params.environment = environment->pointers.data();
    }
    run = solo::run_program(solo::quote_command_line(settings.command), params, settings.wall_limit,
                            settings.output_limit);
  }

  solo::observations seen;
  seen.wall_limit = settings.wall_limit;
  seen.stopped_at_wall = run.stopped_at_wall;
  seen.interrupted = run.interrupted;
  if (settings.output_limit) {
    seen.output_limit_given = true;
    for (const base::unique_fd* file : {&files.output, &files.error}) {
      if (*file && solo::cut_back_if_longer(file->get(), *settings.output_limit)) {
        seen.output_exceeded = true;
      }
    }
  }
  files = {};

  // The engine's text of a start that failed is mostly the system's alone:
  // what failed is said in front of it, the program's exec or the start.
  const bool start_failed = run.result.outcome == INVOKE_SECURITY_VIOLATION && run.text &&
                            *run.text != INVOKE_CHILD_PROCESS_TEXT;
  if (start_failed) {
    const char* what = run.result.start_refused != 0 ? "cannot execute " : "cannot start ";
    run.text = what + settings.command.front() + ": " + *run.text;
  }
  invoke_result result = run.with_text();
  // A per-process CPU limit inherited from an outer judge kills the program
  // with SIGXCPU or SIGKILL: that is a time limit, as tandem names it.
  solo::options shown = settings;
  shown.time_limit =
      command::name_cpu_limit_kill(result, settings.time_limit, command::inherited_cpu_rlimit());
  const solo::fate what = solo::classify(result, seen);
  std::string interruption_text;
  if (what == solo::fate::interrupted) {
    interruption_text = "solo received " + solo::signal_name(solo::interruption());
    result.text = interruption_text.data();
  }
  if (meta.fd && !solo::write_meta(meta, solo::meta_text(what, result))) {
    say("cannot write the meta file " + *settings.meta);
  }
  meta.fd.reset();

  // Asked to end by a signal, solo ends by it rather than reproduce.
  const bool reproducing = settings.reproduce && is_reproduced(what) && solo::interruption() == 0;
  if (!settings.quiet) solo::print_report(what, result, shown, reproducing);
  // Asked to end by a signal, solo ends by it once its account is written,
  // whatever became of the program; else such a signal ends it at once from
  // here on, a reproduction included.
  solo::stop_noting_interruptions();
  if (reproducing) reproduce(what, result);
  return solo::exit_status(what, result, solo::interruption());
}

}  // namespace

int main(int argc, char** argv, char** envp) {
  fill_standard_descriptors();
  command::prepare_process();
  solo::note_interruptions();
  // The program may own standard output; the report goes beside its errors.
  command::send_lines_to(STDERR_FILENO);
  try {
    const std::vector<std::string_view> arguments(argv + (argc > 0 ? 1 : 0), argv + argc);
    const solo::parsed_command_line parsed = solo::parse_command_line(arguments);
    switch (parsed.what) {
      case solo::parsed_command_line::kind::help:
        return command::write_all(STDOUT_FILENO, solo::usage_text()) ? 0 : 1;
      case solo::parsed_command_line::kind::version:
        return command::write_all(STDOUT_FILENO, "solo " KIT_VERSION "\n") ? 0 : 1;
      case solo::parsed_command_line::kind::error:
        say(parsed.message + "\nTry 'solo --help' for more information.");
        return solo::usage_exit_status;
      case solo::parsed_command_line::kind::run:
        break;
    }
    return run_and_report(parsed.settings, envp);
  } catch (const std::bad_alloc&) {
    say("out of memory");
    return solo::internal_error_exit_status;
  }
}
