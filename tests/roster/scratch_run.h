#pragma once

#include <filesystem>
#include <optional>
#include <string>

// A fresh working directory for one run of roster, removed afterwards.
class ScratchDirectory {
 public:
  ScratchDirectory();
  ScratchDirectory(const ScratchDirectory&) = delete;
  ScratchDirectory& operator=(const ScratchDirectory&) = delete;
  ~ScratchDirectory();

  const std::filesystem::path& path() const { return path_; }
  void write(const std::string& name, const std::string& bytes) const;
  // The file's bytes, or nullopt when it does not exist.
  std::optional<std::string> read(const std::string& name) const;

 private:
  std::filesystem::path path_;
};

struct RosterRun {
  int exit_code;
  std::string standard_output;
};

// Runs build/bin/roster with `directory` as its working directory. With
// `writes_make_no_progress`, every write to contest.out returns 0 (the zero_write library is
// preloaded). A program that spins is stopped by a limit of 10 CPU seconds.
RosterRun run_roster(const ScratchDirectory& directory, bool writes_make_no_progress = false);
