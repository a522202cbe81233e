#pragma once

// The files that solo opens for its program and for itself. solo opens them,
// not the program: a name that the program could not open under its own
// containment is still one that the caller asked for, and an error shows
// before anything runs.

#include <cstdint>
#include <optional>
#include <string>

#include "base/unique_fd.h"
#include "solo/options.h"

namespace solo {

struct redirections {
  base::unique_fd input, output, error;  // empty: inherited
  std::string failure;                   // why one could not be opened
};

// --stdin read-only; --stdout and --stderr written from the start: created
// with mode 0644 (less the umask) or emptied, never appended to. When both
// name the same file they share one descriptor, so that the two streams
// interleave as they would on a terminal instead of overwriting each other.
redirections open_redirections(const options& settings);

// The meta file, opened before the run, so that a name that cannot be
// written stops solo before the program starts. A regular file of its own is
// created (0644 less the umask) or emptied: `own` is then true. A file that
// is also one of solo's standard streams (--meta=/dev/stderr with standard
// error on a log file), a pipe or a terminal is appended to instead, so that
// nothing that was or will be written there is overwritten.
struct meta_file {
  base::unique_fd fd;
  bool own = false;
};
meta_file open_meta_file(const std::string& path, std::string& failure);

// True when `fd` is a regular file longer than `limit` bytes; it is then cut
// back to `limit` bytes.
bool cut_back_if_longer(int fd, std::uint64_t limit);

// Writes the meta text: a file of its own is emptied first and written from
// its start, whatever was written into it meanwhile (the program runs under
// solo's account and may have found the file by its name); any other is
// appended to.
bool write_meta(const meta_file& meta, const std::string& text);

}  // namespace solo
