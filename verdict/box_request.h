#pragma once

// What a command line asks of the box its program runs in, the same way in
// solo and tandem: further paths shown to the program (--dir=PATH, read-only,
// or --dir=PATH:rw), the caller's whole file system (--share-fs), or the box
// or no run at all (--require-box); and how that reaches the engine's record.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "invoke/invoke.h"

namespace verdict {

struct shown_path {
  std::string path;  // as given: absolute, or relative to the run's working directory
  bool writable = false;

  bool operator==(const shown_path&) const = default;
};

struct box_request {
  std::vector<shown_path> paths;  // in the order given
  bool share_files = false;       // the caller's whole file system, no root of the box's own
  bool require_box = false;       // where no box can be made, the start fails

  bool operator==(const box_request&) const = default;
};

// The value of --dir: a path, read-write when it ends in ":rw" (that suffix
// is taken off), read-only otherwise; any other colon belongs to the path.
// Nothing when no path is left.
std::optional<shown_path> parse_shown_path(std::string_view value);

// The records the engine reads for `request`'s paths; they point into
// `request`, which must outlive them and the run.
std::vector<invoke_path> engine_paths(const box_request& request);

// Sets the flags of `request` in `params`, and with paths, points it at
// `records` (engine_paths of the same request, kept until the run ends).
void apply_box_request(const box_request& request, const std::vector<invoke_path>& records,
                       invoke_params& params);

// "PATH: <the system's text>" for the first path of `request` that does not
// exist or cannot be reached from the caller's working directory; empty when
// each can. (The engine checks again when it shows them.)
std::string first_unreachable_path(const box_request& request);

}  // namespace verdict
