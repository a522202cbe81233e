#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "built_programs.h"
#include "invoke/invoke.h"

namespace invoke_test {

using support::fixture;

// Parameters with no limits and no flags.
invoke_params no_limits();

// `params` with the test programs' folder shown to the program, read-only,
// as a caller names a further path (INVOKE_PATHS, which must not be set yet):
// for a shell whose script names a fixture, which its box would not show.
invoke_params with_fixtures_shown(invoke_params params);

// A result whose fields hold values that invoke never writes on its own, so
// that a test sees which fields a run wrote.
invoke_result untouched_result();

// Runs `command_line` through invoke and returns the result; `text` is
// copied into `text` and freed when invoke allocated it.
struct run_record {
  invoke_result result;
  std::string text;
  bool has_text = false;
  int error = 0;  // errno after the call
};
run_record run(const std::string& command_line, const invoke_params& params,
               invoke_callback callback = nullptr, const char* directory = nullptr);
// The same through `entry`, a function of invoke's signature.
using invoke_function = std::function<void(const char*, const char*, const invoke_params*,
                                           invoke_result*, invoke_callback)>;
run_record run_through(const invoke_function& entry, const std::string& command_line,
                       const invoke_params& params, invoke_callback callback,
                       const char* directory);

// Whether a text came from the static "Child process created".
bool is_static_child_text(const char* text);

// The command that runs a Java hello-world, whose main thread prints from a
// second thread, compiled once per process; empty when there is no Java
// (java and javac).
std::string java_hello();

// Writes a file of `mib` MiB at `path` and drops it from the page cache, so
// that a program that reads it brings it in itself. Throws when it cannot.
void write_uncached_file(const std::string& path, std::uint32_t mib);

}  // namespace invoke_test
