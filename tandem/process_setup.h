#pragma once

namespace tandem {

// Readies tandem's own process before anything else runs:
// - every descriptor above 2 that tandem inherited from its caller becomes
//   close-on-exec, so that no program it starts receives one (an outer
//   judge's own files, say); each program gets 0, 1 and 2 only;
// - SIGPIPE is ignored, so that a report that cannot be written (standard
//   output piped into a program that stopped reading) does not end tandem
//   and its user program with that signal instead of the user program's
//   fate. The programs get the default action back before their exec.
void prepare_tandem_process() noexcept;

}  // namespace tandem
