#pragma once

#include <sys/resource.h>

#include <optional>
#include <string>

// A fresh folder under the test temporary folder, removed with everything in it.
// `work()` is where grotto runs; its standard error is kept beside it.
class ScratchFolder {
 public:
  ScratchFolder();
  ~ScratchFolder();
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;

  const std::string& root() const { return root_; }
  std::string work() const { return root_ + "/work"; }
  std::string in_work(const std::string& name) const { return work() + "/" + name; }

 private:
  std::string root_;
};

struct GrottoRun {
  int exit_code = -1;  // 128 + signal number after a signal
  std::string error_text;
};

// How grotto is run; by default as the test itself runs.
struct RunConditions {
  std::optional<rlim_t> stack_limit;          // RLIMIT_STACK (ulimit -s), in bytes
  std::optional<rlim_t> address_space_limit;  // RLIMIT_AS (ulimit -v), in bytes
  // Preloads the zero_write library: every write to cave.out returns 0.
  bool writes_make_no_progress = false;
};

// Runs build/bin/grotto in `folder.work()`. A program that spins is stopped by a limit
// of 60 CPU seconds (then exit_code is 128 + SIGXCPU).
GrottoRun run_grotto(const ScratchFolder& folder, const RunConditions& conditions = {});

// Writes or reads a whole file; reading a missing file gives nullopt.
void write_file(const std::string& path, const std::string& text);
std::optional<std::string> read_file(const std::string& path);

// Writes cave.in with `input`, runs grotto and returns cave.out, after checking
// that the run succeeded quietly.
std::string solve(const ScratchFolder& folder, const std::string& input,
                  const RunConditions& conditions = {});
