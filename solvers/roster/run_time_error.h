#pragma once

namespace roster {

class TextOutput;

// The error code of an index outside one of the solver's fixed tables.
inline constexpr int range_check_error = 201;

// Names the output file whose buffered text is written before the program stops on an error.
void bind_output_file(TextOutput* output);

// Stops the program with run-time error `code`: writes the bound output file's buffered text to
// it, then "Runtime error NNN at AAAAAAAA" with CR LF on standard output, and ends with the code's
// low eight bits as exit status. `where` is a code address of the failing step.
[[noreturn]] void stop_with_run_time_error(int code, const void* where);

// Stops with the range-check error, reporting the code that called this function.
[[noreturn, gnu::noinline, gnu::cold]] void stop_on_range_error();

}  // namespace roster
