#pragma once

// What became of the program, from the engine's result and what solo saw
// itself (its own wall-clock stop, its output files). Pure: no process.

#include <cstdint>
#include <string>
#include <string_view>

#include "invoke/invoke.h"

namespace solo {

enum class fate {
  ok,              // ended by itself with exit code 0
  nonzero,         // ended by itself with another exit code
  time_limit,      // the CPU-time limit
  wall_limit,      // the wall-clock limit
  memory_limit,    // the peak-memory limit
  idleness_limit,  // the idleness limit
  output_limit,    // wrote more than the output limit into a file
  crash,           // died of a signal (or a fault, first chance)
  child_process,   // started a further process without --allow-children
  failed,          // the program could not be started: its file is missing or refused
  internal_error,  // the run could not be made: solo's, the engine's or the system's failure
  interrupted,     // solo was asked to end by a signal and ended the program first
};

// What solo knows beside the engine's result.
struct observations {
  std::uint32_t wall_limit = 0;     // ms; 0: none
  bool stopped_at_wall = false;     // solo's callback asked for the stop
  bool interrupted = false;         // ... for a signal that solo received
  bool output_limit_given = false;  // --output-limit
  bool output_exceeded = false;     // an output file of solo's grew past the limit
};

fate classify(const invoke_result& result, const observations& seen);

// The word of the meta file's verdict line ("ok", "time-limit", ...).
std::string_view verdict_word(fate what);

// solo's exit status: the program's exit code after a normal end, a fixed
// code for each other fate (never 0); 128 plus the signal after a crash, and
// after an interruption by `interrupting_signal` (solo ends by that signal
// instead, where it can).
int exit_status(fate what, const invoke_result& result, int interrupting_signal = 0);

inline constexpr int usage_exit_status = 2;
inline constexpr int internal_error_exit_status = 120;

// The signal of a crash or of an output-limit death, 0 when the code stands
// for none.
int crash_signal(fate what, const invoke_result& result);

// A signal's name as Linux tools print it ("SIGSEGV", "SIGRTMIN+2").
std::string signal_name(int signal);

// A value for one meta line: everything on one line, and nothing that a
// reader could take for another line or a control sequence. A backslash
// becomes \\, a line feed \n, a carriage return \r, a tab \t, and every
// other byte below 0x20 and 0x7f becomes \xHH.
std::string meta_value(std::string_view text);

// The meta file: "key: value" lines, the verdict first.
std::string meta_text(fate what, const invoke_result& result);

}  // namespace solo
