#pragma once

// One supervised run of the program, with solo's own watch over the wall
// clock and, when asked, a bound on the size of the files it writes.

#include <cstdint>
#include <optional>
#include <string>

#include "invoke/invoke.h"

namespace solo {

struct finished_run {
  invoke_result result{};  // its text is null; see text
  std::optional<std::string> text;
  bool stopped_at_wall = false;  // solo ended the program at the wall-clock limit
  bool interrupted = false;      // solo ended the program (or never started it) at a signal

  // The engine's result with its text, as the report and the meta file read it.
  invoke_result with_text() const {
    invoke_result copy = result;
    copy.text = text ? const_cast<char*>(text->c_str()) : nullptr;
    return copy;
  }
};

// Runs `command_line` under `params`. `wall_limit` (ms, 0: none) and a signal
// noted by note_interruptions are watched at the engine's polls (the first
// before the program runs). With `file_size_limit` the program and everything it
// starts may write files only up to that many bytes plus one: the limit is
// set (soft and hard, so the program cannot lift it) in a process of solo's
// own that makes the run and hands the result back, so that solo itself
// still writes its meta file and report unbounded.
finished_run run_program(const std::string& command_line, const invoke_params& params,
                         std::uint32_t wall_limit, std::optional<std::uint64_t> file_size_limit);

}  // namespace solo
