#include "tandem/interaction.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <new>
#include <string>
#include <string_view>
#include <system_error>

#include "command/run_policy.h"
#include "tandem/console_lock.h"
#include "tandem/joined_thread.h"
#include "tandem/jury_end.h"
#include "tandem/socket_collector.h"
#include "verdict/box_request.h"

namespace tandem {

namespace {

using command::print_line;
using command::required_utilization;

constexpr std::uint32_t user_idleness_limit = 10000;  // ms
constexpr auto jury_grace = std::chrono::milliseconds(2000);
// How often the collector of unix-socket cycles is woken while the user
// program's output outlives it.
constexpr auto collector_retry = std::chrono::milliseconds(10);

// The jury thread's stack. Measured by painting a large stack and running
// juries that end, fail to start, crash (a stack overflow included, whose
// check reads /proc), create a process and are stopped: at most 10 KiB
// touched, the thread's descriptor and its thread-local storage included.
// Sanitizers make every frame several times larger.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr std::size_t jury_stack_bytes = 1024 * 1024;
#else
constexpr std::size_t jury_stack_bytes = 64 * 1024;
#endif

// What the two threads of a run share while both run: two flags, each set
// once by one thread and read by the other, never cleared.
struct run_flags {
  // Set by the jury thread when the jury failed; read by the user program's callback.
  std::atomic<std::uint8_t> jury_failed{0};
  // Set by the main thread when the jury has had its grace after the user
  // program's end; read by the jury's callback.
  std::atomic<std::uint8_t> stop_jury{0};
};

// The flags of the run in progress, for the callbacks, to which invoke passes
// nothing of the run's own.
std::atomic<run_flags*> current_flags{nullptr};

// tandem's copy of the write end of the pipe into which the program of the
// calling thread writes, while it holds one. Each thread lets its copy go as
// soon as its program has started (at the first poll of its callback, or when
// invoke returns, whichever comes first): from then on the program's partner
// sees the end of its input as soon as the program ends. Each copy belongs to
// one thread and is closed by that thread alone.
thread_local base::unique_fd* held_output_end = nullptr;

void release_held_output_end() {
  if (held_output_end == nullptr) return;
  held_output_end->reset();
  held_output_end = nullptr;
}

// Lets the main thread wait for the end of the jury thread with a time limit,
// which a join cannot do.
class thread_end {
 public:
  void mark() {
    const std::lock_guard lock(mutex_);
    ended_ = true;
    changed_.notify_all();
  }
  // True when the thread ended within `limit`.
  bool wait_for(std::chrono::milliseconds limit) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, limit, [this] { return ended_; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool ended_ = false;
};

// The jury's call of invoke, filled before its thread starts and released
// after the thread has been joined.
struct jury_job {
  std::string command_line;
  std::string shown_command;  // on one line, for its progress line
  invoke_params params{};
  invoke_result result{};
  base::unique_fd output_end;  // the write end of the jury-to-user pipe
  run_flags* flags = nullptr;
  program_runner run_program = nullptr;
  thread_end end;
};

// The poll of either program: lets the thread's copy of its output go, and
// asks for the program's stop, saying why, once the partner's flag is set.
invoke_bool stop_when(const std::atomic<std::uint8_t>& flag, std::string_view why) {
  release_held_output_end();
  const std::uint8_t stop = flag.load();
  if (stop != 0) print_line(why);
  return stop;
}

invoke_bool user_callback(invoke_status*) {
  return stop_when(current_flags.load()->jury_failed,
                   "Jury program terminated with non-zero code, terminating user program");
}

invoke_bool jury_callback(invoke_status*) {
  return stop_when(current_flags.load()->stop_jury,
                   "User program terminated more than 2 seconds ago, terminating jury program");
}

void* jury_thread(void* argument) {
  jury_job& job = *static_cast<jury_job*>(argument);
  print_locked_line("Running jury program \"", job.shown_command, "\"");
  held_output_end = &job.output_end;
  job.run_program(job.command_line.c_str(), nullptr, &job.params, &job.result, jury_callback);
  release_held_output_end();
  const verdict::result_text text(job.result.text);
  // Nothing may escape the thread: a jury whose end cannot even be told for
  // want of memory has failed.
  jury_end end;
  try {
    end = describe_jury_end(job.result);
  } catch (const std::bad_alloc&) {
    end.failed = true;
  }
  const std::string_view line =
      end.line.empty() ? std::string_view("Jury program failed: out of memory") : end.line;
  print_locked_line(line);
  if (end.failed) job.flags->jury_failed.store(1);
  job.end.mark();
  return nullptr;
}

// Waits for the jury's end for at most its grace, and tells whether it came.
// A jury that reads to the end of its input ends when the user program's
// output is closed, and a user program that has ended may have left that
// output in flight in a cycle of unix sockets: the kernel's collector is
// woken until it has freed it. One wake can be lost (a run of the collector
// already under way does not start another), hence the retries.
bool jury_ended_within_grace(thread_end& end, int user_output_read_end) {
  const auto deadline = std::chrono::steady_clock::now() + jury_grace;
  while (pipe_has_writer(user_output_read_end)) {
    wake_unix_socket_collector();
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return end.wait_for(std::chrono::milliseconds(0));
    if (end.wait_for(std::min(left, collector_retry))) return true;
  }
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
      deadline - std::chrono::steady_clock::now());
  return end.wait_for(std::max(left, std::chrono::milliseconds(0)));
}

// The two ends of a pipe.
struct pipe_ends {
  base::unique_fd read_end;
  base::unique_fd write_end;
};

// Leaves a run that could not be set up as a failed one, with the reason.
void fail_run(user_run& run, const std::string& what, int error) {
  const std::string reason = what + ": " + std::strerror(error);
  run.result.outcome = INVOKE_FAILED;
  run.text.reset(::strdup(reason.c_str()));
  run.result.text = run.text.get();
}

// Both ends close-on-exec: a program receives only its own end, as one of its
// standard descriptors, and no program started meanwhile on the other thread
// keeps a copy past its exec.
bool open_pipe(pipe_ends& ends) {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return false;
  ends.read_end.reset(fds[0]);
  ends.write_end.reset(fds[1]);
  return true;
}

}  // namespace

void run_interaction(const run_settings& settings, user_run& run, program_runner run_program) {
  // invoke leaves exit_code alone when the program never started.
  run.result.exit_code = never_started_exit_code;

  run.null_device.reset(::open("/dev/null", O_RDWR | O_CLOEXEC));
  if (run.null_device.get() < 0) return fail_run(run, "cannot open /dev/null", errno);
  pipe_ends jury_to_user;
  pipe_ends user_to_jury;
  if (!open_pipe(jury_to_user) || !open_pipe(user_to_jury)) {
    return fail_run(run, "cannot create a pipe", errno);
  }
  // Everything that allocates comes before the jury thread starts: from then
  // on an exception would leave the jury running.
  const std::string user_line = command::on_one_line(settings.user_command);
  run.shown_paths = verdict::engine_paths(settings.box);
  const auto flags = std::make_unique<run_flags>();
  auto job = std::make_unique<jury_job>();
  job->command_line = settings.jury_command;
  job->shown_command = command::on_one_line(settings.jury_command);
  job->params.required_utilization = required_utilization;
  job->params.std_input = user_to_jury.read_end.get();
  job->params.std_output = jury_to_user.write_end.get();
  job->params.std_error = run.null_device.get();
  // The jury runs without limits and is trusted: no box of its own.
  job->params.flags = INVOKE_REDIRECT | INVOKE_IGNORE_FIRST_CHANCE | INVOKE_NO_BOX;
  job->output_end = std::move(jury_to_user.write_end);
  job->flags = flags.get();
  job->run_program = run_program;

  // Where the user program's memory group will go is found before the jury
  // starts: a caller alone in its cgroup v2 group moves into a leaf below it
  // first, which the jury, once in the group, would prevent.
  if (settings.memory_limit != 0) invoke_ready_memory_groups();

  current_flags.store(flags.get());
  joined_thread jury;  // joined before `job` goes, should anything below return early
  if (const int error = jury.start(jury_stack_bytes, jury_thread, job.get()); error != 0) {
    current_flags.store(nullptr);
    return fail_run(run, "cannot start the jury thread", error);
  }

  run.params.time_limit = settings.time_limit;
  run.params.memory_limit = settings.memory_limit;
  run.params.idleness_limit = user_idleness_limit;
  run.params.required_utilization = required_utilization;
  run.params.std_input = jury_to_user.read_end.get();
  run.params.std_output = user_to_jury.write_end.get();
  run.params.std_error = run.null_device.get();
  run.params.flags =
      INVOKE_REDIRECT | (settings.ignore_first_chance ? INVOKE_IGNORE_FIRST_CHANCE : 0);
  // The box options are the user program's alone: the jury has no box.
  verdict::apply_box_request(settings.box, run.shown_paths, run.params);

  print_locked_line("Running user program \"", user_line, "\"");
  held_output_end = &user_to_jury.write_end;
  run_program(settings.user_command.c_str(), nullptr, &run.params, &run.result, user_callback);
  release_held_output_end();
  run.text.reset(run.result.text);
  print_locked_line("User program terminated, wating for jury program");

  run.jury_outlived_grace = !jury_ended_within_grace(job->end, user_to_jury.read_end.get());
  flags->stop_jury.store(1);
  jury.join();
  current_flags.store(nullptr);

  // The read ends were kept to the end, so that neither program's writes ever
  // met a pipe without a reader.
  job.reset();
  jury_to_user.read_end.reset();
  user_to_jury.read_end.reset();
}

}  // namespace tandem
