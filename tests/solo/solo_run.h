#pragma once

#include <sys/types.h>

#include <chrono>
#include <map>
#include <string>
#include <vector>

#include "scratch_directory.h"

// One run of build/bin/solo with `arguments`, its standard output and error
// in files of a scratch directory. solo runs in a process group of its own;
// with `interruption`, that signal is sent to it once;
// when it has not ended within `limit`, the group is killed (the wait status
// then says SIGKILL), so that no test leaves a spinning process.
struct solo_outcome {
  int status = 0;  // the wait status
  std::string output;
  std::string error;
};

// A signal sent to solo's own pid `after` its start (0: none), and not before
// `ready` exists (a file that solo makes once its handlers are in place), or
// with `ready_written`, holds something (a meta file written after the run),
// and then not before `after_ready` more.
struct interruption_plan {
  int signal = 0;
  std::chrono::milliseconds after{0};
  std::string ready;
  bool ready_written = false;
  std::chrono::milliseconds after_ready{0};
};

solo_outcome run_solo(const std::vector<std::string>& arguments,
                      std::chrono::milliseconds limit = std::chrono::seconds(60),
                      const std::vector<std::string>& launcher = {},
                      interruption_plan interruption = {});

// The keys and values of a meta file's text ("key: value" lines).
std::map<std::string, std::string> meta_of(const std::string& text);
