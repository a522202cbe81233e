// The exported entry: checks the arguments, starts the program as a tracee
// of the calling thread and hands it to the supervisor.

#include "invoke/invoke.h"

#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include "invoke/supervisor.h"
#include "platform/box.h"
#include "platform/command_line.h"
#include "platform/containment.h"
#include "platform/debuggee.h"
#include "platform/error_text.h"
#include "platform/logon.h"
#include "platform/memory_cgroup.h"
#include "platform/monotonic_clock.h"
#include "platform/program_lookup.h"
#include "platform/tracee_wait.h"

static_assert(INVOKE_STATE_RUNNING == 1 && INVOKE_STATE_CRASHED == 2);

namespace {

constexpr const char* null_argument_text = "One of the parameters is NULL";
constexpr const char* bad_utilization_text = "Invalid required utilization passed as the parameter";

// The error code to leave in errno when the call returns, if any.
using last_error = std::optional<int>;

last_error fail(invoke_result& result, std::int32_t outcome, char* text, int error) {
  result.outcome = outcome;
  result.text = text;
  return error;
}

last_error start_failed(invoke_result& result, int error) {
  return fail(result, INVOKE_SECURITY_VIOLATION, platform::system_error_text(error), error);
}

// Where the program will run, absolute and with links resolved (empty, with
// errno set, where it does not exist): the box shows it at that path.
std::string working_directory(const char* current_directory) {
  char* resolved =
      current_directory != nullptr ? realpath(current_directory, nullptr) : getcwd(nullptr, 0);
  std::string directory = resolved != nullptr ? resolved : "";
  std::free(resolved);
  return directory;
}

// The program's own namespaces, unless the caller runs a program it trusts
// in its own (tandem's jury) or a box was refused here before (null, with
// no error in `failure`).
std::unique_ptr<platform::box> make_box(const invoke_params& params, const std::string& directory,
                                        const std::vector<std::string>& words,
                                        const std::string& program,
                                        platform::box_failure& failure) {
  failure = {};
  if ((params.flags & INVOKE_NO_BOX) != 0) return nullptr;
  platform::box_options options;
  options.share_network = (params.flags & INVOKE_SHARE_NETWORK) != 0;
  options.share_files = (params.flags & INVOKE_SHARE_FILES) != 0;
  options.file_limit = params.memory_limit;
  options.working_directory = directory;
  options.program = program;
  options.arguments.assign(words.begin() + 1, words.end());
  if ((params.flags & INVOKE_PATHS) != 0 && params.paths != nullptr) {
    for (std::uint32_t i = 0; i < params.path_count; ++i) {
      const invoke_path& further = params.paths[i];
      if (further.path == nullptr) continue;
      options.paths.push_back({further.path, (further.flags & INVOKE_PATH_WRITABLE) != 0});
    }
  }
  return platform::box::make(options, failure);
}

// A box that could not be made: INVOKE_FAILED with the step and the system's text.
last_error box_failed(invoke_result& result, const std::string& what, int error) {
  char* system_text = platform::system_error_text(error);
  const std::string text = what + ": " + (system_text != nullptr ? system_text : "");
  std::free(system_text);
  return fail(result, INVOKE_FAILED, strdup(text.c_str()), error);
}

// Whether a clone that failed with `error` may succeed if tried again at once.
bool is_passing_shortage(int error) { return error == EAGAIN || error == ENOMEM; }

// Whether an exec that failed with `error` refused the file itself (the
// program's fault) rather than lacked something of the system's.
bool refuses_the_file(int error) {
  switch (error) {
    case ENOENT:  // also a missing interpreter or dynamic loader
    case EACCES:
    case ENOEXEC:
    case ENOTDIR:
    case ELOOP:
    case ENAMETOOLONG:
    case ETXTBSY:
    case EISDIR:
    case ELIBBAD:
    case EPERM:
      return true;
    default:
      return false;
  }
}

// A start that failed for the program itself: its file is missing or refused.
last_error start_refused(invoke_result& result, const invoke_params& params, int error) {
  if ((params.flags & INVOKE_DETAILED_RESULT) != 0) result.start_refused = 1;
  return start_failed(result, error);
}

last_error run(const char* command_line, const char* current_directory, const invoke_params* params,
               invoke_result& result, invoke_callback callback) {
  result.outcome = INVOKE_OK;
  result.text = nullptr;
  if (command_line == nullptr || params == nullptr) {
    return fail(result, INVOKE_FAILED, strdup(null_argument_text), INVOKE_ERROR_NULL_ARGUMENT);
  }
  if ((params->flags & INVOKE_DETAILED_RESULT) != 0) {
    result.start_refused = 0;
    result.user_time = 0;
    result.system_time = 0;
  }
  // NaN compares false both ways and passes, as 0 and 1 themselves do.
  if (params->required_utilization < 0 || params->required_utilization > 1) {
    return fail(result, INVOKE_FAILED, strdup(bad_utilization_text), INVOKE_ERROR_BAD_UTILIZATION);
  }

  // The logon comes first: a refused account is a failed call, whatever the command line holds.
  std::optional<platform::logon_result> logon;
  if (params->user != nullptr) {
    logon = platform::log_on(params->user, params->password);
    if (!logon->ok) {
      return fail(result, INVOKE_FAILED, strdup(logon->message.c_str()), logon->error);
    }
  }

  const platform::split_words words = platform::split_command_line(command_line);
  if (words.error != 0) return start_failed(result, words.error);
  const platform::program_file program =
      platform::find_program(words.words.front(), std::getenv("PATH"));
  if (program.error != 0) return start_refused(result, *params, program.error);

  const platform::wake_signal_scope wake_scope;
  std::optional<platform::wake_timer> timer = platform::wake_timer::create();
  if (!timer) return start_failed(result, errno);

  std::vector<char*> arguments;
  arguments.reserve(words.words.size() + 1);
  for (const std::string& word : words.words) arguments.push_back(const_cast<char*>(word.c_str()));
  arguments.push_back(nullptr);
  const int standard[3] = {static_cast<int>(params->std_input),
                           static_cast<int>(params->std_output),
                           static_cast<int>(params->std_error)};
  platform::debuggee_launch launch;
  launch.path = program.path.c_str();
  launch.arguments = arguments.data();
  char* const no_variables[] = {nullptr};
  launch.environment = environ;
  if ((params->flags & INVOKE_ENVIRONMENT) != 0) {
    launch.environment = params->environment != nullptr ? params->environment : no_variables;
  }
  launch.standard_descriptors = (params->flags & INVOKE_REDIRECT) != 0 ? standard : nullptr;
  launch.directory = current_directory;
  launch.identity = logon ? &logon->identity : nullptr;
  unsigned long stack_limit = 0;
  if ((params->flags & INVOKE_STACK_LIMIT) != 0) {
    stack_limit = params->stack_limit == INVOKE_UNLIMITED_STACK
                      ? RLIM_INFINITY
                      : static_cast<unsigned long>(params->stack_limit);
    launch.stack_limit = &stack_limit;
  }

  // With a memory limit, a memory group where one can be made (removed when
  // this scope ends, after every process of the run is reaped); a group that
  // was begun but cannot be set up fails the call, never a run without it.
  platform::cgroup_failure group_failure;
  const std::unique_ptr<platform::memory_cgroup> group =
      platform::memory_cgroup::make(params->memory_limit, group_failure);
  if (group_failure.error != 0) {
    return fail(result, INVOKE_FAILED,
                platform::failure_text(group_failure.file, group_failure.error),
                group_failure.error);
  }
  launch.group = group.get();

  // The box, where one can be made; where the kernel or the account refuses
  // the namespaces for good, the run goes on without it (ended as a whole
  // all the same) unless the caller requires it. Any other failure to make
  // it fails the start. Destroyed before the group: its init is reaped first.
  const bool box_wanted = (params->flags & INVOKE_NO_BOX) == 0;
  const bool box_required = box_wanted && (params->flags & INVOKE_REQUIRE_BOX) != 0;
  const std::string directory = box_wanted ? working_directory(current_directory) : std::string();
  if (box_wanted && directory.empty()) return start_failed(result, errno);
  platform::box_failure box_failure;
  std::unique_ptr<platform::box> box =
      make_box(*params, directory, words.words, program.path, box_failure);
  if (box == nullptr && box_failure.error != 0) {
    return box_failed(result, box_failure.what, box_failure.error);
  }
  if (box == nullptr && box_required) {
    return box_failed(result, "cannot make the program's box (refused here before)", EPERM);
  }
  // A root caller's program holds no capability, in its box or not.
  launch.drop_capabilities = box_wanted && geteuid() == 0 && (!logon || logon->identity.uid == 0);
  platform::containment contained;
  std::int64_t creation_ns = 0;
  platform::debuggee_start started;
  for (int shortages = 0;;) {
    // Prepared here, installed by the child before exec; a containment that
    // cannot be made is a start failure, never a weaker run.
    if (!platform::runs_uncontained()) {
      // Under a memory limit, neither a write to procfs nor an exec may take
      // the program's peak memory away.
      if (params->memory_limit != 0) contained.guard_memory();
      contained.writes_named_by_box(box != nullptr && box->setup().own_root);
      const int error =
          contained.prepare((params->flags & INVOKE_ALLOW_CHILDREN) != 0, box != nullptr);
      if (error != 0) return start_failed(result, error);
      launch.contained = &contained;
    }
    launch.boxed = box.get();
    // In a root of the box's own the program starts at the working
    // directory's real path (the init's own is the root).
    launch.directory =
        box != nullptr && box->setup().own_root ? directory.c_str() : current_directory;
    creation_ns = platform::monotonic_ns();
    started = platform::start_debuggee(launch);
    if (!started.box_failed) break;
    if (started.box_cloned) {
      return box_failed(result,
                        box->failure_text(static_cast<int>(started.failed_step), started.box_item),
                        started.error);
    }
    if (is_passing_shortage(started.error) && ++shortages <= 3) {
      usleep(1000u << shortages);  // 2, 4, 8 ms
      continue;
    }
    if (!platform::is_box_refusal(started.error) || box_required) {
      return box_failed(result, "cannot make the program's box (clone in new namespaces)",
                        started.error);
    }
    box->failed(started.error);
    box.reset();
  }
  if (box != nullptr) box->started();
  if (started.pid == 0 && started.group_failed) {
    return fail(result, INVOKE_FAILED, platform::failure_text(group->procs_path(), started.error),
                started.error);
  }
  if (started.pid == 0 && started.failed_step == platform::child_step::exec &&
      refuses_the_file(started.error)) {
    return start_refused(result, *params, started.error);
  }
  if (started.pid == 0 && started.failed_step == platform::child_step::stack_limit) {
    char* system_text = platform::system_error_text(started.error);
    const std::string text =
        std::string("cannot set the program's stack limit: ") + (system_text ? system_text : "");
    std::free(system_text);
    return fail(result, INVOKE_SECURITY_VIOLATION, strdup(text.c_str()), started.error);
  }
  if (started.pid == 0) return start_failed(result, started.error);
  supervision::supervise(started.pid, creation_ns, *params, callback, result, *timer, group.get(),
                         box.get());
  return std::nullopt;
}

}  // namespace

extern "C" __attribute__((visibility("default"))) void invoke(const char* command_line,
                                                              const char* current_directory,
                                                              const invoke_params* params,
                                                              invoke_result* result,
                                                              invoke_callback callback) {
  errno = 0;
  if (result == nullptr) {
    errno = INVOKE_ERROR_NULL_ARGUMENT;
    return;
  }
  last_error error;
  try {
    error = run(command_line, current_directory, params, *result, callback);
  } catch (const std::bad_alloc&) {
    // Only bookkeeping allocates; the supervisor has ended and reaped every
    // tracee on its way out.
    error = fail(*result, INVOKE_FAILED, platform::system_error_text(ENOMEM), ENOMEM);
  }
  // Last, after every destructor: closing and freeing may touch errno.
  if (error) errno = *error;
}
