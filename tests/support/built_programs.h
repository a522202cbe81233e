#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace support {

// The build folder whose programs are under test: the one that holds the
// running test (build/tests/x) or benchmark, found from where it lies, so that
// a copy of the build runs its own programs wherever it was copied to (the
// unprivileged stage of CI runs one that its account can read). The folder
// the build was made in when nothing above the running program looks like a
// build.
const std::filesystem::path& build_directory();

// `word` as one word of a command line, as the engine and a POSIX shell
// split one: each character but letters, digits and / . _ - + , = : @ %
// behind a backslash. The build may lie under a path with a space in it.
std::string command_word(std::string_view word);

// The command line of a test program in build/fixtures: its path as one word,
// followed by whatever `name_and_arguments` holds after the name
// ("exit_with 7"). For a command line of the engine, tandem or a shell.
std::string fixture(std::string_view name_and_arguments);

// The path of the test program `name` as it is, for a list of words (argv)
// or a file operation.
std::string fixture_file(std::string_view name);

// The folder of the test programs, build/fixtures.
std::string fixture_directory();

// The path of a program of the kit in build/bin ("tandem", "roster").
std::string built_program(std::string_view name);

// The library that makes every write to a file return 0 (build/tests).
std::string zero_write_library();

}  // namespace support
