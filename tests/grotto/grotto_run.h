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

// Runs build/bin/grotto in `folder.work()`, optionally under a soft stack limit.
GrottoRun run_grotto(const ScratchFolder& folder, std::optional<rlim_t> stack_limit = {});

// Writes or reads a whole file; reading a missing file gives nullopt.
void write_file(const std::string& path, const std::string& text);
std::optional<std::string> read_file(const std::string& path);

// Writes cave.in with `input`, runs grotto and returns cave.out, after checking
// that the run succeeded quietly.
std::string solve(const ScratchFolder& folder, const std::string& input);
