#pragma once

namespace command {

// Readies the command's own process before anything else runs:
// - every descriptor above 2 that it inherited from its caller becomes
//   close-on-exec, so that no program it starts receives one (an outer
//   judge's own files, say); each program gets 0, 1 and 2 only;
// - SIGPIPE is ignored, so that a report that cannot be written (standard
//   output piped into a program that stopped reading) does not end the
//   command and its program with that signal instead of the program's fate.
//   The programs get the default action back before their exec.
void prepare_process() noexcept;

}  // namespace command
