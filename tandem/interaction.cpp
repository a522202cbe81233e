#include "tandem/interaction.h"

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>

#include "tandem/console.h"

namespace tandem {

namespace {

constexpr double required_utilization = 0.05;
constexpr std::uint32_t user_idleness_limit = 10000;  // ms
constexpr auto jury_grace = std::chrono::milliseconds(2000);

// Set once by the jury thread when the jury ended with a non-zero exit code;
// read by the user program's callback on the main thread.
std::atomic<std::uint8_t> jury_failed{0};

// Set once by the main thread when the jury has had its grace after the user
// program's end; read by the jury's callback on the jury thread.
std::atomic<std::uint8_t> stop_jury{0};

// A pipe whose two ends the programs inherit.
struct pipe_ends {
  platform::unique_fd read_end;
  platform::unique_fd write_end;
};

// Lets the main thread wait for the end of the jury thread with a time limit,
// which a join cannot do.
class thread_end {
 public:
  void mark() {
    const std::lock_guard lock(mutex_);
    ended_ = true;
    changed_.notify_all();
  }
  void wait_for(std::chrono::milliseconds limit) {
    std::unique_lock lock(mutex_);
    changed_.wait_for(lock, limit, [this] { return ended_; });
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
  invoke_params params{};
  invoke_result result{};
  thread_end end;
};

invoke_bool user_callback(invoke_status*) {
  const std::uint8_t failed = jury_failed.load();
  if (failed != 0) {
    print_line("Jury program terminated with non-zero code, terminating user program");
  }
  return failed;
}

invoke_bool jury_callback(invoke_status*) {
  const std::uint8_t stop = stop_jury.load();
  if (stop != 0) {
    print_line("User program terminated more than 2 seconds ago, terminating jury program");
  }
  return stop;
}

void jury_thread(jury_job& job) {
  print_locked_line("Running jury program \"", job.command_line, "\"");
  invoke(job.command_line.c_str(), nullptr, &job.params, &job.result, jury_callback);
  const invoke_text text(job.result.text);
  std::array<char, 16> exit_code{};
  const char* end = std::to_chars(exit_code.begin(), exit_code.end(), job.result.exit_code).ptr;
  print_locked_line("Jury program terminated, exit code ",
                    std::string_view(exit_code.data(), end - exit_code.data()));
  if (job.result.exit_code != 0) jury_failed.store(1);
  job.end.mark();
}

// Leaves a run that could not be set up as a failed one, with the reason.
void fail_run(user_run& run, const std::string& what, int error) {
  const std::string reason = what + ": " + std::strerror(error);
  run.result.outcome = INVOKE_FAILED;
  run.text.reset(::strdup(reason.c_str()));
  run.result.text = run.text.get();
}

// Both ends inheritable: each program gets a copy of every end.
bool open_pipe(pipe_ends& ends) {
  int fds[2];
  if (::pipe(fds) != 0) return false;
  ends.read_end.reset(fds[0]);
  ends.write_end.reset(fds[1]);
  return true;
}

}  // namespace

void invoke_text_deleter::operator()(char* text) const {
  if (std::strcmp(text, INVOKE_CHILD_PROCESS_TEXT) != 0) std::free(text);
}

void run_interaction(const run_settings& settings, user_run& run) {
  // invoke leaves exit_code alone when the program never started.
  run.result.exit_code = never_started_exit_code;

  run.null_device.reset(::open("/dev/null", O_RDWR));
  if (run.null_device.get() < 0) return fail_run(run, "cannot open /dev/null", errno);
  pipe_ends jury_to_user;
  pipe_ends user_to_jury;
  if (!open_pipe(jury_to_user) || !open_pipe(user_to_jury)) {
    return fail_run(run, "cannot create a pipe", errno);
  }

  auto job = std::make_unique<jury_job>();
  job->command_line = settings.jury_command;
  job->params.required_utilization = required_utilization;
  job->params.std_input = user_to_jury.read_end.get();
  job->params.std_output = jury_to_user.write_end.get();
  job->params.std_error = run.null_device.get();
  job->params.flags = INVOKE_REDIRECT | INVOKE_IGNORE_FIRST_CHANCE;

  std::thread jury;
  try {
    jury = std::thread(jury_thread, std::ref(*job));
  } catch (const std::system_error& failure) {
    return fail_run(run, "cannot start the jury thread", failure.code().value());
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

  print_locked_line("Running user program \"", settings.user_command, "\"");
  invoke(settings.user_command.c_str(), nullptr, &run.params, &run.result, user_callback);
  run.text.reset(run.result.text);
  print_locked_line("User program terminated, wating for jury program");

  job->end.wait_for(jury_grace);
  stop_jury.store(1);
  jury.join();

  job.reset();
  jury_to_user.read_end.reset();
  jury_to_user.write_end.reset();
  user_to_jury.read_end.reset();
  user_to_jury.write_end.reset();
}

}  // namespace tandem
