#include "solo/run.h"

#include <poll.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>

#include "base/unique_fd.h"
#include "solo/interruption.h"
#include "verdict/result_text.h"

namespace solo {

namespace {

// The callback has no argument of its own, so the watch lives here; one run
// at a time per process.
std::uint32_t watched_wall_limit = 0;
bool wall_stop_asked = false;
bool interruption_stop_asked = false;

invoke_bool watch(invoke_status* status) {
  if (interruption() != 0) {
    interruption_stop_asked = true;
    return 1;
  }
  if (watched_wall_limit == 0 || status->wall_time < watched_wall_limit) return 0;
  wall_stop_asked = true;
  return 1;
}

finished_run run_here(const std::string& command_line, const invoke_params& params,
                      std::uint32_t wall_limit) {
  watched_wall_limit = wall_limit;
  wall_stop_asked = false;
  interruption_stop_asked = false;
  finished_run run;
  invoke(command_line.c_str(), nullptr, &params, &run.result, watch);
  const verdict::result_text text(run.result.text);
  run.result.text = nullptr;
  if (text) run.text = text.get();
  run.stopped_at_wall = wall_stop_asked;
  run.interrupted = interruption_stop_asked;
  return run;
}

// What the run's process hands back, in memory shared with solo.
struct handed_back {
  invoke_result result;
  bool done;
  bool stopped_at_wall;
  bool interrupted;
  bool has_text;
  char text[8192];
};

finished_run failed_run(std::string text) {
  finished_run run;
  run.result.outcome = INVOKE_FAILED;
  run.text = std::move(text);
  return run;
}

std::string system_text(const char* what, int error) {
  return std::string(what) + ": " + std::strerror(error);
}

[[noreturn]] void make_bounded_run(handed_back& back, pid_t solo, const std::string& command_line,
                                   const invoke_params& params, std::uint32_t wall_limit,
                                   std::uint64_t file_size_limit) {
  // Ends with solo: an outer judge that kills solo ends the run, and the
  // engine's own death signal then ends the program.
  if (::prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || ::getppid() != solo) ::_exit(1);
  const rlimit bound{file_size_limit + 1, file_size_limit + 1};
  finished_run run;
  if (::setrlimit(RLIMIT_FSIZE, &bound) != 0) {
    run = failed_run(system_text("cannot bound the size of files", errno));
  } else {
    run = run_here(command_line, params, wall_limit);
  }
  back.result = run.result;
  back.stopped_at_wall = run.stopped_at_wall;
  back.interrupted = run.interrupted;
  back.has_text = run.text.has_value();
  if (run.text) {
    const std::size_t length = std::min(run.text->size(), sizeof back.text - 1);
    std::memcpy(back.text, run.text->data(), length);
    back.text[length] = '\0';
  }
  back.done = true;
  ::_exit(0);
}

// Waits until the run's process `maker` has ended (without reaping it). A
// signal noted by solo alone (a kill aimed at solo's pid) is handed on to it,
// whose own watch then stops the program. The noted signals are blocked but
// inside ppoll, which unblocks them atomically with its sleep: one that comes
// between the look at the flag and the sleep still ends the sleep.
void wait_handing_on(pid_t maker) {
  const base::unique_fd process(static_cast<int>(::syscall(SYS_pidfd_open, maker, 0)));
  const sigset_t noted = noted_signals();
  sigset_t outside;
  ::sigprocmask(SIG_BLOCK, &noted, &outside);
  sigset_t inside = outside;
  for (int signal = 1; signal < NSIG; ++signal) {
    if (sigismember(&noted, signal) == 1) sigdelset(&inside, signal);
  }
  bool handed_on = false;
  for (;;) {
    if (interruption() != 0 && !handed_on) {
      ::kill(maker, interruption());
      handed_on = true;
    }
    if (!process) break;  // no pidfd (an old kernel): waitpid alone, nothing handed on
    pollfd ended{process.get(), POLLIN, 0};
    const int ready = ::ppoll(&ended, 1, nullptr, &inside);
    if (ready != 0 && !(ready < 0 && errno == EINTR)) break;
  }
  ::sigprocmask(SIG_SETMASK, &outside, nullptr);
}

finished_run run_bounded(const std::string& command_line, const invoke_params& params,
                         std::uint32_t wall_limit, std::uint64_t file_size_limit) {
  void* shared = ::mmap(nullptr, sizeof(handed_back), PROT_READ | PROT_WRITE,
                        MAP_SHARED | MAP_ANONYMOUS, -1, 0);
  if (shared == MAP_FAILED) return failed_run(system_text("cannot share memory", errno));
  auto& back = *static_cast<handed_back*>(shared);  // zero-filled by the system
  const pid_t solo = ::getpid();
  const pid_t maker = ::fork();
  if (maker < 0) {
    const int error = errno;
    ::munmap(shared, sizeof(handed_back));
    return failed_run(system_text("cannot start the run", error));
  }
  if (maker == 0) make_bounded_run(back, solo, command_line, params, wall_limit, file_size_limit);
  wait_handing_on(maker);
  int status = 0;
  while (::waitpid(maker, &status, 0) < 0 && errno == EINTR) {
  }
  finished_run run;
  if (!back.done) {
    run = failed_run("the run ended before it reported");
  } else {
    run.result = back.result;
    run.stopped_at_wall = back.stopped_at_wall;
    run.interrupted = back.interrupted;
    if (back.has_text) run.text = std::string(back.text);
  }
  ::munmap(shared, sizeof(handed_back));
  return run;
}

}  // namespace

finished_run run_program(const std::string& command_line, const invoke_params& params,
                         std::uint32_t wall_limit, std::optional<std::uint64_t> file_size_limit) {
  if (file_size_limit) return run_bounded(command_line, params, wall_limit, *file_size_limit);
  return run_here(command_line, params, wall_limit);
}

}  // namespace solo
