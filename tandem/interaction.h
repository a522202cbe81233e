#pragma once

#include <cstdint>
#include <vector>

#include "base/unique_fd.h"
#include "invoke/invoke.h"
#include "tandem/command_line.h"
#include "verdict/result_text.h"

namespace tandem {

// tandem's exit code when the user program never ran: it could not be
// started, or the run could not be set up (no /dev/null, no pipe, no jury
// thread). Like a shell's "command not found", and never 0, so that such a
// failure cannot pass for a success.
constexpr std::uint32_t never_started_exit_code = 127;

// What the report reads of a run, kept until tandem ends.
struct user_run {
  invoke_params params{};
  invoke_result result{};
  verdict::result_text text;             // owns result.text
  base::unique_fd null_device;           // still open while a verdict is reproduced
  bool jury_outlived_grace = false;      // the jury was still running 2 s after the user program
  std::vector<invoke_path> shown_paths;  // params.paths: the settings' --dir paths
};

// Runs the jury on a thread of its own and the user program on the calling
// thread, wired by two pipes, and returns when both have ended. Each program
// gets its own two pipe ends and nothing else of tandem's; tandem closes its
// copy of a write end once the writer has started, so that a program that
// reads until the end of its input sees it when its partner ends. Runs may
// follow one another in a process, never overlap. A run that
// cannot be set up is left in `run` as an INVOKE_FAILED result whose text
// says why, with never_started_exit_code as its exit code.
// `run_program` runs each program: invoke, or a stand-in with its contract.
using program_runner = void (*)(const char* command_line, const char* current_directory,
                                const invoke_params* params, invoke_result* result,
                                invoke_callback callback);
void run_interaction(const run_settings& settings, user_run& run,
                     program_runner run_program = invoke);

}  // namespace tandem
