#pragma once

// Reading the kernel's cgroup texts: where the memory controller is mounted,
// which group a process is in, a group's counters, and the names that runs
// give their groups. Pure: no file is opened here.

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace platform {

// The two kinds of hierarchy that may hold the memory controller: v1's own
// memory hierarchy, or the unified one (v2).
enum class cgroup_version { v1, v2 };

// A mounted hierarchy: the mount point, and the group it shows at that point
// (its root field: "/" unless a part of a hierarchy was mounted, as a
// container does).
struct cgroup_mount {
  std::string root;
  std::string mount_point;
};

// The first mount in a /proc/<pid>/mountinfo text of the given kind: for v1 a
// "cgroup" file system with "memory" among its options, for v2 "cgroup2".
std::optional<cgroup_mount> find_cgroup_mount(std::string_view mountinfo, cgroup_version version);

// The process's group in the given kind of hierarchy, from its
// /proc/<pid>/cgroup text: v1 the line that lists "memory" among its
// controllers, v2 the line "0::<path>".
std::optional<std::string> own_cgroup_path(std::string_view proc_cgroup, cgroup_version version);

// The directory of the group `path` under `mount`; nothing when the group
// lies outside what is mounted there.
std::optional<std::string> cgroup_directory(const cgroup_mount& mount, std::string_view path);

// Whether a space-separated list (cgroup.controllers, cgroup.subtree_control)
// holds `word`.
bool lists_word(std::string_view list, std::string_view word);

// Whether a cgroup.procs text lists the process `pid` and no other.
bool lists_only_process(std::string_view procs, pid_t pid);

// The number after `key` on the line that starts with "<key> " in a text of
// "key value" lines (memory.stat, memory.events, memory.oom_control).
std::optional<std::uint64_t> keyed_value(std::string_view text, std::string_view key);

// The program's own memory in a group: its usage (v1 memory.usage_in_bytes,
// v2 memory.current) without the page cache of files, which the kernel
// reclaims when it needs room, but with shared memory and memory files
// (tmpfs pages, which the cache figure also holds and which cannot be
// reclaimed without swap). Kernel memory (page tables among it) stays in.
// `stat` is the group's memory.stat (v1: its hierarchical total_ lines).
std::uint64_t own_memory(std::uint64_t usage, std::string_view stat, cgroup_version version);

// The out-of-memory kills in a group so far, from v1 memory.oom_control or
// v2 memory.events ("oom_kill"); nothing when the line is absent.
std::optional<std::uint64_t> oom_kills(std::string_view text);

// The start time of a process (clock ticks since boot, field 22) from its
// /proc/<pid>/stat text.
std::optional<std::uint64_t> process_start_time(std::string_view stat);

// A run's group is named after the process that made it, so that a later run
// can tell a group whose owner is gone, and ends in a part that no program
// can know in advance (16 hex digits), so that none can take the name of a
// group to come: "invoke-<pid>-<start time>-<serial>-<unpredictable>".
struct group_owner {
  pid_t pid = 0;
  std::uint64_t start_time = 0;
};
std::string run_group_name(group_owner owner, std::uint64_t serial, std::uint64_t unpredictable);
std::optional<group_owner> owner_of_group(std::string_view name);

}  // namespace platform
