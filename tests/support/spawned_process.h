#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace support {

// Where one standard descriptor of a started program comes from: a file
// opened for it, or a copy of a descriptor of the caller's.
struct stream_setup {
  int target = -1;   // STDIN_FILENO, STDOUT_FILENO or STDERR_FILENO
  std::string path;  // opened with `flags` (created 0644) when not empty
  int flags = 0;
  int from = -1;  // else copied from this descriptor
};
stream_setup opened(int target, std::string path, int flags);
stream_setup copied(int target, int from);

// The argument vector of `words` for an exec: pointers into them, then null.
std::vector<char*> argv_of(std::vector<std::string>& words);

// Starts `words` (the program, looked for on PATH when its name has no slash,
// then its arguments) with posix_spawnp, each of `streams` set up and every
// other descriptor inherited; in a process group of its own when
// `own_group`, so that everything it leaves can be killed at once; each of
// `default_signals` with its default action, whatever the caller left
// ignored. The pid, or -1 when it could not start.
pid_t spawn_program(std::vector<std::string> words, const std::vector<stream_setup>& streams,
                    bool own_group, const std::vector<int>& default_signals = {});

}  // namespace support
