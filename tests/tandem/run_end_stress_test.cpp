// The end of a run again and again, in this process, while other threads keep
// every processor busy: the two programs end at nearly the same moment, so
// the user program's end, the jury's end, the release of tandem's pipe ends,
// the main thread's wait for the jury and the jury's last polls meet in every
// order. A missed wake-up shows as a run that waits for the jury's grace (or
// never ends: the suite's timeout).
//
// The programs are stand-ins run in place of invoke, on the threads that
// would call it, with invoke's contract: each holds its own copies of its
// pipe ends from its start to its end, as a started process does, and polls
// its callback after its start and at its end (every millisecond while it
// waits, where invoke polls every 100 ms). Real processes would allow a few
// hundred runs in the time that these take for thousands; the end-to-end
// tests run the real thing.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include <atomic>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "base/unique_fd.h"
#include "tandem/interaction.h"

namespace {

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr int runs = 1000;  // everything is slower under a sanitizer
#else
constexpr int runs = 5000;
#endif

// Keeps every processor busy while it lives.
class contention {
 public:
  contention() {
    const unsigned count = std::max(2u, std::thread::hardware_concurrency());
    for (unsigned i = 0; i < count; ++i) {
      spinners_.emplace_back([this] {
        while (!stop_.load(std::memory_order_relaxed)) {
        }
      });
    }
  }
  ~contention() {
    stop_.store(true);
    for (std::thread& spinner : spinners_) spinner.join();
  }
  contention(const contention&) = delete;
  contention& operator=(const contention&) = delete;

 private:
  std::atomic<bool> stop_{false};
  std::vector<std::thread> spinners_;
};

// Sends standard output to /dev/null while it lives: thousands of runs print
// four progress lines each.
class quiet_output {
 public:
  quiet_output() : saved_(::dup(STDOUT_FILENO)) {
    const int null_device = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    ::dup2(null_device, STDOUT_FILENO);
    ::close(null_device);
  }
  ~quiet_output() {
    ::dup2(saved_, STDOUT_FILENO);
    ::close(saved_);
  }
  quiet_output(const quiet_output&) = delete;
  quiet_output& operator=(const quiet_output&) = delete;

 private:
  int saved_;
};

// Stand-in programs, by their command: "reader <code>" reads its input to
// the end and exits with <code>; "writer <code>" writes a line and exits with
// <code> at once; "crasher" writes a line and crashes at once.
void run_stand_in(const char* command_line, const char*, const invoke_params* params,
                  invoke_result* result, invoke_callback callback) {
  result->outcome = INVOKE_OK;
  result->text = nullptr;
  std::istringstream words(command_line);
  std::string kind;
  std::uint32_t code = 0;
  words >> kind >> code;
  base::unique_fd input(::fcntl(static_cast<int>(params->std_input), F_DUPFD_CLOEXEC, 3));
  base::unique_fd output(::fcntl(static_cast<int>(params->std_output), F_DUPFD_CLOEXEC, 3));
  invoke_status status{};
  if (kind == "reader") {
    for (;;) {
      if (callback(&status) != 0) {  // terminated
        result->terminated = 1;
        result->exit_code = 0;
        return;
      }
      pollfd ready{input.get(), POLLIN, 0};
      if (::poll(&ready, 1, 1) <= 0) continue;
      char buffer[64];
      if (::read(input.get(), buffer, sizeof buffer) <= 0) break;
    }
  } else {
    const char line[] = "1\n";
    if (::write(output.get(), line, sizeof line - 1) < 0) code = 99;
  }
  input.reset();
  output.reset();
  if (kind == "crasher") {
    // A crash asks for the stop itself: the callback is not polled again.
    result->outcome = INVOKE_CRASH;
    result->exception_code = 0xC0000005;
    result->exit_code = 0;
    return;
  }
  callback(&status);  // the poll after the end, which can no longer stop it
  result->exit_code = code;
}

struct pairing {
  const char* jury;
  const char* user;
  std::int32_t outcome;
  std::uint32_t exit_code;
};

TEST(RunEnd, NeverWaitsForTheGraceOfAJuryThatHasEnded) {
  const std::vector<pairing> pairings = {
      // The jury ends when the user program's output ends.
      {"reader 0", "writer 3", INVOKE_OK, 3},
      {"reader 0", "crasher", INVOKE_CRASH, 0},
      // The user program ends when the jury's output ends.
      {"writer 0", "reader 4", INVOKE_OK, 4},
      // Both end at once by themselves.
      {"writer 0", "writer 5", INVOKE_OK, 5},
  };
  std::string failure;
  int done = 0;
  {
    const quiet_output quiet;
    const contention busy;
    // Stops at the first failure: a run that took the grace took 2 s.
    for (; done < runs && failure.empty(); ++done) {
      const pairing& pair = pairings[static_cast<std::size_t>(done) % pairings.size()];
      tandem::run_settings settings;
      settings.jury_command = pair.jury;
      settings.user_command = pair.user;
      tandem::user_run run;
      tandem::run_interaction(settings, run, run_stand_in);
      const bool as_expected =
          run.result.outcome == pair.outcome &&
          (pair.outcome != INVOKE_OK || run.result.exit_code == pair.exit_code);
      if (!as_expected || run.jury_outlived_grace) {
        failure = std::string(pair.jury) + " / " + pair.user + ": outcome " +
                  std::to_string(run.result.outcome) + ", exit code " +
                  std::to_string(run.result.exit_code) +
                  (run.jury_outlived_grace ? ", the jury outlived its grace" : "");
      }
    }
  }
  EXPECT_EQ(failure, "") << "at run " << done << " of " << runs;
}

}  // namespace
