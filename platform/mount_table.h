#pragma once

// Reading the kernel's mount table, /proc/<pid>/mountinfo. Pure: no file is
// opened here.

#include <string>
#include <string_view>
#include <vector>

namespace platform {

// The fields of one mount that the kit reads. The paths have the kernel's
// octal escapes undone (a space, tab, newline or backslash is written as a
// backslash and three octal digits: \040 for a space); the others are views
// into the text.
struct mount_row {
  std::string root;                // the part of the file system mounted ("/": all of it)
  std::string mount_point;         // where
  std::string_view type;           // "proc", "cgroup2", ...
  std::string_view super_options;  // "rw,memory", ...
};

// The mounts of a mountinfo text, in its order. Each line is
//   id parent major:minor root mount-point options [optional...] - type source super-options
// with any number of optional fields, so the separator "-" is looked for
// after the six fixed fields; a line cut short before the type is left out.
std::vector<mount_row> mount_rows(std::string_view mountinfo);

}  // namespace platform
