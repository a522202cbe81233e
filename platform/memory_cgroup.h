#pragma once

// A memory cgroup of one run: the kernel holds the program and everything it
// starts to a limit at allocation time, and counts what a program can keep
// outside its resident set (memory files, shared memory, page tables).
//
// Where a group can be made is found from the process's own situation, once:
//  - cgroup v2: the caller's own group, when the caller may write to it (the
//    directory, its cgroup.procs and cgroup.subtree_control) and it has the
//    memory controller; its children get it (enabled in its
//    cgroup.subtree_control, which the kernel allows only in a group without
//    processes of its own: a caller alone in its group first moves into a
//    leaf below it). Never above the caller's group, whose limits and counts
//    (an outer judge's) a run's group must stay under;
//  - cgroup v1: the caller's own group in the memory hierarchy, when the
//    caller may write to it.
// v2 is preferred when its hierarchy has the memory controller (a controller
// is in one hierarchy at a time). Nowhere (no memory controller, not
// permitted): no group, and the run is measured by sampling alone.
//
// Each run's group is a directory
// "invoke-<pid>-<start time>-<serial>-<unpredictable>" in that place, named
// after the process that made it (cgroup_text.h): a later run removes the
// empty groups of a process that is gone (one killed mid-run), and no
// program can take the name of a group to come.

#include <sys/types.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "base/unique_fd.h"
#include "platform/cgroup_text.h"

namespace platform {

struct host;

// Where runs' groups are made.
struct cgroup_site {
  cgroup_version version = cgroup_version::v2;
  std::string directory;
};

// The place found for this process, looked for once: at the first run with a
// memory limit, or at an earlier call of this function by a caller that will
// run programs side by side.
const std::optional<cgroup_site>& memory_cgroup_site();

// A step of setting up a group that failed: the file and the errno.
struct cgroup_failure {
  std::string file;
  int error = 0;
};

class memory_cgroup {
 public:
  // A new group limited to `limit` bytes (swap not used, an out-of-memory
  // kill on reaching it; on v1 its socket buffers held to the same limit), in
  // the host's site (host.h: the one found, or one given). Null with no
  // failure when no group can be made there; null with `failure` set when a group was begun
  // but could not be set up (what was made is removed again).
  static std::unique_ptr<memory_cgroup> make(const host& on, std::uint64_t limit,
                                             cgroup_failure& failure);
  // The same in a given place, whatever memory_cgroup_site() found.
  static std::unique_ptr<memory_cgroup> make_in(const cgroup_site& site, std::uint64_t limit,
                                                cgroup_failure& failure);

  // Sets up the group `directory`, just made, in the same way, and takes it
  // over: it is removed when the object goes, or at once on a failure.
  static std::unique_ptr<memory_cgroup> set_up(cgroup_version version, const std::string& directory,
                                               std::uint64_t limit, cgroup_failure& failure);

  // An object for the group `directory`, made and set up by make().
  memory_cgroup(cgroup_version version, std::string directory);
  // Removes the group: its processes must all be reaped by then. Retries
  // while the kernel finishes with it, and kills whatever is still in it.
  ~memory_cgroup();
  memory_cgroup(const memory_cgroup&) = delete;
  memory_cgroup& operator=(const memory_cgroup&) = delete;

  // Moves the process `pid` into the group; an errno on failure, whose file
  // is procs_path().
  int enter(pid_t pid);
  const std::string& procs_path() const { return procs_path_; }

  // The group's own memory now: its usage without the page cache of files
  // (see own_memory in cgroup_text.h), on v1 with its socket buffers (v1
  // keeps them apart; v2's usage holds them); nothing when it cannot be read.
  std::optional<std::uint64_t> own_memory();
  // The most the group has held, page cache included (v1
  // memory.max_usage_in_bytes, v2 memory.peak); nothing when not kept.
  std::optional<std::uint64_t> peak_usage();
  // Whether the kernel has killed a process of the group for want of memory;
  // with patience, asks again every 2 ms for up to that many nanoseconds.
  bool out_of_memory_kill(std::int64_t patience_ns);

  // Called with the group just before it is removed (null: nothing).
  using end_watcher = void (*)(memory_cgroup& group);
  void watch_end(end_watcher watcher) { end_watcher_ = watcher; }

 private:
  cgroup_version version_;
  std::string directory_;
  std::string procs_path_;
  base::unique_fd procs_;
  base::unique_fd usage_;
  base::unique_fd stat_;
  base::unique_fd events_;
  base::unique_fd socket_usage_;  // v1 memory.kmem.tcp.usage_in_bytes, where the kernel has it
  std::string buffer_;
  end_watcher end_watcher_ = nullptr;
};

// Removes the groups in `site` left by processes that are gone (and that
// hold no process any more).
void remove_stale_groups(const std::string& site);

}  // namespace platform
