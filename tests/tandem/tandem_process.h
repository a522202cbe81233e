#pragma once

#include <sys/types.h>

#include <chrono>
#include <string>
#include <vector>

#include "built_programs.h"

// build/bin/tandem started with arguments, its standard output and error read
// through pipes; through `launcher` when one is given (prlimit and its
// options, which then execs tandem). tandem runs in a process group of its own, which is killed
// when the object goes, so that no test leaves a spinning or growing process.
class tandem_process {
 public:
  explicit tandem_process(const std::vector<std::string>& arguments,
                          const std::vector<std::string>& launcher = {});
  ~tandem_process();
  tandem_process(const tandem_process&) = delete;
  tandem_process& operator=(const tandem_process&) = delete;

  pid_t pid() const { return pid_; }

  // Reads output until a whole line equal to `line` has come; false when
  // tandem ended or `limit` passed first.
  bool wait_for_line(const std::string& line, std::chrono::milliseconds limit);

  // Reads all output until tandem ends and returns its wait status; kills it
  // when it has not ended within `limit` (the status then says SIGKILL).
  int wait_for_end(std::chrono::milliseconds limit);

  // Stops reading standard output and closes its pipe, as `head -1` does.
  void close_output();

  // Kills tandem's process group and reaps tandem.
  void kill();

  // The complete lines of standard output so far, without their line ends.
  std::vector<std::string> lines() const;
  const std::string& error_output() const { return error_; }

 private:
  // Reads what is there or comes within `limit`; false once both pipes are at their end.
  bool read_some(std::chrono::milliseconds limit);

  pid_t pid_ = -1;
  int output_fd_ = -1;
  int error_fd_ = -1;
  std::string output_;
  std::string error_;
  bool reaped_ = false;
  int status_ = 0;
};

// A run to its end: all lines, standard error and the wait status.
struct tandem_run {
  std::vector<std::string> lines;
  std::string error_output;
  int status = 0;
  std::chrono::milliseconds elapsed{};
};
// `limits`: prlimit's options (such as "--as=67108864") to start tandem with.
tandem_run run_tandem(const std::vector<std::string>& arguments,
                      std::chrono::milliseconds limit = std::chrono::seconds(60),
                      const std::vector<std::string>& limits = {});

// Runs tandem, output discarded, as the tracee of a debugger that swallows
// every `swallowed` signal it is about to get and passes on all others, and
// returns its wait status.
int run_tandem_swallowing(int swallowed, const std::vector<std::string>& arguments);

// The path of build/bin/tandem.
std::string tandem_path();
using support::fixture;
