#include "platform/launch.h"

#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <optional>
#include <utility>

#include "platform/containment.h"
#include "platform/monotonic_clock.h"

namespace platform {
namespace {

// A failed start: whatever of it was made goes with the caller's `run`.
launched_run failed(launch_failure failure) {
  launched_run run;
  run.failure = std::move(failure);
  return run;
}
launched_run failed(launch_failure::kind what, int error, std::string step = {}) {
  return failed({what, std::move(step), error});
}

// Where the program will run, absolute and with links resolved (empty, with
// errno set, where it does not exist): the box shows it at that path.
std::string working_directory(const char* directory) {
  char* resolved = directory != nullptr ? realpath(directory, nullptr) : getcwd(nullptr, 0);
  std::string path = resolved != nullptr ? resolved : "";
  std::free(resolved);
  return path;
}

// The plan of the program's box: null where none is wanted or the host
// refuses boxes (no error in `failure`), or where it cannot be made.
std::unique_ptr<box> plan_box(const launch_request& request, const std::string& directory,
                              box_failure& failure) {
  failure = {};
  if (!request.boxed || request.on.namespace_refusal != 0) return nullptr;
  box_options options;
  options.share_network = request.share_network;
  options.share_files = request.share_files;
  options.file_limit = request.memory_limit;
  options.working_directory = directory;
  options.program = request.path;
  for (char* const* argument = request.arguments + 1; *argument != nullptr; ++argument) {
    options.arguments.emplace_back(*argument);
  }
  options.paths = request.paths;
  options.failing_step = request.trial.failing_root_step;
  return box::make(request.on, options, failure);
}

// What the program's child is given, but for its box and containment.
debuggee_launch program_of(const launch_request& request, memory_cgroup* group) {
  debuggee_launch launch;
  launch.path = request.path;
  launch.arguments = request.arguments;
  launch.environment = request.environment;
  launch.standard_descriptors = request.standard_descriptors;
  launch.identity = request.identity;
  launch.stack_limit = request.stack_limit;
  launch.group = group;
  // A root caller's program holds no capability, in its box or not.
  launch.drop_capabilities = request.boxed && geteuid() == 0 &&
                             (request.identity == nullptr || request.identity->uid == 0);
  return launch;
}

// One try at starting the program, in `boxed` when not null, with a
// containment prepared for that box (unless the trial starts it without).
// `containment_error`: the containment could not be prepared, and nothing
// was started.
debuggee_start start_once(const launch_request& request, debuggee_launch launch, box* boxed,
                          const std::string& directory, std::int64_t& creation_ns,
                          int& containment_error) {
  if (boxed != nullptr && request.trial.box_clone_error != 0) {
    return {.pid = 0, .error = request.trial.box_clone_error, .box_failed = true};
  }
  // Prepared here, installed by the child before its exec (and so no longer
  // needed once start_debuggee returns); a containment that cannot be made
  // is a start failure, never a weaker run.
  containment contained;
  if (!request.trial.uncontained) {
    // Under a memory limit, neither a write to procfs nor an exec may take
    // the program's peak memory away.
    if (request.memory_limit != 0) contained.guard_memory();
    contained.writes_named_by_box(boxed != nullptr && boxed->setup().own_root);
    containment_error = contained.prepare(request.on, request.children_allowed, boxed != nullptr);
    if (containment_error != 0) return {};
    launch.contained = &contained;
  }
  launch.boxed = boxed;
  // In a root of the box's own the program starts at the working
  // directory's real path (the init's own is the root).
  launch.directory =
      boxed != nullptr && boxed->setup().own_root ? directory.c_str() : request.directory;
  creation_ns = monotonic_ns();
  return start_debuggee(launch);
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

// Why the program's child failed, where its box was made (or not wanted).
launch_failure program_failure(const debuggee_start& started, const memory_cgroup* group) {
  using kind = launch_failure::kind;
  if (started.group_failed) return {kind::cannot_set_up, group->procs_path(), started.error};
  if (started.failed_step == child_step::exec && refuses_the_file(started.error)) {
    return {kind::program_refused, {}, started.error};
  }
  if (started.failed_step == child_step::stack_limit) {
    return {kind::start, "cannot set the program's stack limit", started.error};
  }
  return {kind::start, {}, started.error};
}

}  // namespace

launched_run launch(const launch_request& request) {
  using kind = launch_failure::kind;
  launched_run run;
  // 1. The memory group, removed when `run` goes (after every process of
  // the run is reaped).
  cgroup_failure group_failure;
  run.group = memory_cgroup::make(request.on, request.memory_limit, group_failure);
  if (group_failure.error != 0) {
    return failed(kind::cannot_set_up, group_failure.error, group_failure.file);
  }
  if (run.group != nullptr) run.group->watch_end(request.trial.group_end_watcher);

  // 2. The box's plan: where the kernel or the account has refused the
  // namespaces for good, the run goes on without it (ended as a whole all
  // the same) unless the caller requires it.
  const std::string directory = request.boxed ? working_directory(request.directory) : "";
  if (request.boxed && directory.empty()) return failed(kind::start, errno);
  box_failure planned;
  run.boxed = plan_box(request, directory, planned);
  if (run.boxed == nullptr && planned.error != 0) {
    return failed(kind::cannot_set_up, planned.error, planned.what);
  }
  if (run.boxed == nullptr && request.box_required) {
    const int refusal = request.on.namespace_refusal;
    return failed(kind::cannot_set_up, refusal != 0 ? refusal : EPERM,
                  "cannot make the program's box (its namespaces are refused here)");
  }

  // 3-5. The program's start, in its box where the box can be made.
  const debuggee_launch program = program_of(request, run.group.get());
  debuggee_start started;
  for (int shortages = 0;;) {
    int containment_error = 0;
    started = start_once(request, program, run.boxed.get(), directory, run.creation_ns,
                         containment_error);
    if (containment_error != 0) return failed(kind::start, containment_error);
    if (!started.box_failed) break;
    if (started.box_cloned) {
      return failed(
          kind::cannot_set_up, started.error,
          run.boxed->failure_text(static_cast<int>(started.failed_step), started.box_item));
    }
    if (is_passing_shortage(started.error) && ++shortages <= 3) {
      usleep(1000u << shortages);  // 2, 4, 8 ms
      continue;
    }
    if (!is_box_refusal(started.error) || request.box_required) {
      return failed(kind::cannot_set_up, started.error,
                    "cannot make the program's box (clone in new namespaces)");
    }
    remember_namespace_refusal(started.error);
    run.boxed.reset();
  }
  if (run.boxed != nullptr) run.boxed->started();
  if (started.pid == 0) return failed(program_failure(started, run.group.get()));
  run.program = started.pid;
  return run;
}

}  // namespace platform
