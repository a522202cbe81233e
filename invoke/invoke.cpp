// The exported entry: checks the arguments, starts the program as a tracee
// of the calling thread (platform/launch.h) and hands it to the supervisor.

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

#include "invoke/invoke_on.h"
#include "invoke/supervisor.h"
#include "platform/command_line.h"
#include "platform/error_text.h"
#include "platform/launch.h"
#include "platform/logon.h"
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

// A start that failed for the program itself: its file is missing or refused.
last_error start_refused(invoke_result& result, const invoke_params& params, int error) {
  if ((params.flags & INVOKE_DETAILED_RESULT) != 0) result.start_refused = 1;
  return start_failed(result, error);
}

// A start that failed: the run's box or group cannot be made as asked
// (INVOKE_FAILED), or the start itself failed (INVOKE_SECURITY_VIOLATION,
// the program's own file refused among those), with the step and the
// system's text.
last_error launch_failed(invoke_result& result, const invoke_params& params,
                         const platform::launch_failure& failure) {
  using kind = platform::launch_failure::kind;
  if (failure.what == kind::program_refused) return start_refused(result, params, failure.error);
  const std::int32_t outcome =
      failure.what == kind::cannot_set_up ? INVOKE_FAILED : INVOKE_SECURITY_VIOLATION;
  char* text = platform::system_error_text(failure.error);
  if (!failure.step.empty()) {
    char* system_text = text;
    text = strdup((failure.step + ": " + (system_text != nullptr ? system_text : "")).c_str());
    std::free(system_text);
  }
  return fail(result, outcome, text, failure.error);
}

// What a launch request points to, kept for the length of the start.
struct request_storage {
  std::vector<char*> arguments;
  int standard[3] = {};
  char* no_variables[1] = {nullptr};
  unsigned long stack_limit = 0;
};

// The start of the program as the caller asked for it: `path` found for
// the first of `words`, the rest its arguments.
platform::launch_request launch_request_of(const invoke_params& params, const std::string& path,
                                           const std::vector<std::string>& words,
                                           const char* current_directory,
                                           const platform::account* identity,
                                           request_storage& kept) {
  kept.arguments.reserve(words.size() + 1);
  for (const std::string& word : words) kept.arguments.push_back(const_cast<char*>(word.c_str()));
  kept.arguments.push_back(nullptr);
  kept.standard[0] = static_cast<int>(params.std_input);
  kept.standard[1] = static_cast<int>(params.std_output);
  kept.standard[2] = static_cast<int>(params.std_error);
  platform::launch_request request;
  request.path = path.c_str();
  request.arguments = kept.arguments.data();
  request.environment = environ;
  if ((params.flags & INVOKE_ENVIRONMENT) != 0) {
    request.environment = params.environment != nullptr ? params.environment : kept.no_variables;
  }
  request.standard_descriptors = (params.flags & INVOKE_REDIRECT) != 0 ? kept.standard : nullptr;
  request.directory = current_directory;
  request.identity = identity;
  if ((params.flags & INVOKE_STACK_LIMIT) != 0) {
    kept.stack_limit = params.stack_limit == INVOKE_UNLIMITED_STACK
                           ? RLIM_INFINITY
                           : static_cast<unsigned long>(params.stack_limit);
    request.stack_limit = &kept.stack_limit;
  }
  request.memory_limit = params.memory_limit;
  request.children_allowed = (params.flags & INVOKE_ALLOW_CHILDREN) != 0;
  request.boxed = (params.flags & INVOKE_NO_BOX) == 0;
  request.box_required = request.boxed && (params.flags & INVOKE_REQUIRE_BOX) != 0;
  request.share_network = (params.flags & INVOKE_SHARE_NETWORK) != 0;
  request.share_files = (params.flags & INVOKE_SHARE_FILES) != 0;
  if ((params.flags & INVOKE_PATHS) != 0 && params.paths != nullptr) {
    for (std::uint32_t i = 0; i < params.path_count; ++i) {
      const invoke_path& further = params.paths[i];
      if (further.path == nullptr) continue;
      request.paths.push_back({further.path, (further.flags & INVOKE_PATH_WRITABLE) != 0});
    }
  }
  return request;
}

last_error run(const invoke_entry::start_conditions& conditions, const char* command_line,
               const char* current_directory, const invoke_params* params, invoke_result& result,
               invoke_callback callback) {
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

  request_storage kept;
  platform::launch_request request =
      launch_request_of(*params, program.path, words.words, current_directory,
                        logon ? &logon->identity : nullptr, kept);
  request.on = conditions.on;
  request.trial = conditions.trial;
  const platform::launched_run started = platform::launch(request);
  if (started.program == 0) return launch_failed(result, *params, started.failure);
  supervision::supervise(started.program, started.creation_ns, *params, callback, result, *timer,
                         started.group.get(), started.boxed.get());
  return std::nullopt;
}

}  // namespace

namespace invoke_entry {

void invoke_on(const start_conditions& conditions, const char* command_line,
               const char* current_directory, const invoke_params* params, invoke_result* result,
               invoke_callback callback) {
  errno = 0;
  if (result == nullptr) {
    errno = INVOKE_ERROR_NULL_ARGUMENT;
    return;
  }
  last_error error;
  try {
    error = run(conditions, command_line, current_directory, params, *result, callback);
  } catch (const std::bad_alloc&) {
    // Only bookkeeping allocates; the supervisor has ended and reaped every
    // tracee on its way out.
    error = fail(*result, INVOKE_FAILED, platform::system_error_text(ENOMEM), ENOMEM);
  }
  // Last, after every destructor: closing and freeing may touch errno.
  if (error) errno = *error;
}

}  // namespace invoke_entry

extern "C" __attribute__((visibility("default"))) void invoke(const char* command_line,
                                                              const char* current_directory,
                                                              const invoke_params* params,
                                                              invoke_result* result,
                                                              invoke_callback callback) {
  // The host as probed: the kernel's offers, and a refusal of the namespaces
  // that an earlier run met.
  invoke_entry::invoke_on({platform::probed_host(), {}}, command_line, current_directory, params,
                          result, callback);
}
