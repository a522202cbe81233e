#pragma once

// The Landlock rules that let a program write files everywhere but in the
// process file system (procfs) and the control-group file systems (cgroup,
// cgroup2). In a procfs a write changes the process itself or the kernel's
// view of it, and /proc/<pid>/clear_refs resets the peak of the resident set
// that the memory limit rests on; in a cgroup file system a program that owns
// its memory group (root, or the account a subtree was delegated to) could
// raise the group's limit or leave the group.

#include <linux/landlock.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// The rights that the rules grant outside the guarded mounts: writing files,
// and making and removing directories. In a cgroup file system a directory
// is a group: a program that could make one could make its caller's next
// group's name its own, nest groups past what a path can name, or leave
// groups behind; one that could remove one could remove a group of another
// run before its program enters it; and a rename of a group is a removal
// and a making at once.
constexpr std::uint64_t guarded_access =
    LANDLOCK_ACCESS_FS_WRITE_FILE | LANDLOCK_ACCESS_FS_MAKE_DIR | LANDLOCK_ACCESS_FS_REMOVE_DIR;

// The mount points of every procfs, cgroup and cgroup2 file system in a
// /proc/<pid>/mountinfo text, with the kernel's octal escapes (\040 for a
// space...) undone.
std::vector<std::string> guarded_mount_points(std::string_view mountinfo);

// Adds to `ruleset` (which handles guarded_access) those rights (on a file:
// writing it) beneath every directory or file reachable from / that holds
// no guarded mount point, and beneath none of those: each entry of / but /proc,
// and the entries of any directory that holds one further down (/sys, whose
// fs/cgroup holds the cgroup file systems). Paths
// are opened without following symbolic links, so no link leads a rule into
// a procfs. Returns 0 or the errno of a rule that could not be added (a
// failure to open or list a path only leaves it without the right).
int allow_writes_outside_guarded_mounts(int ruleset);

}  // namespace platform
