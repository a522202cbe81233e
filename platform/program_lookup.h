#pragma once

#include <string>
#include <string_view>

namespace platform {

// The file to execute for a program name, or why there is none.
struct program_file {
  std::string path;
  int error = 0;
};

// Looks a program up as execvp does, but without starting it, so that it can
// be done before fork: a name with a slash is taken as it is (made absolute
// against the current directory, so that a later chdir does not change what
// it names); a bare name is searched in the directories of `search_path`
// (the PATH variable; when null, "/bin:/usr/bin"; an empty entry is the
// current directory) for a regular file that may be executed. Finding only
// files that may not be executed is EACCES, finding nothing ENOENT.
// Whether the file can really be executed is left to execve.
program_file find_program(std::string_view name, const char* search_path);

}  // namespace platform
