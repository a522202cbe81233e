#pragma once

// The box's side of starting a debuggee: what its init does between the
// clone that made it (in new namespaces, sharing the caller's memory) and
// its exec of the init program. Like debuggee_child.h, raw system calls
// only, compiled without sanitizers.

#include <cstddef>

namespace platform {

// One step of making the program's own root (box_root.h), carried out by
// the init below the staging point, in order.
struct root_step {
  enum class kind : unsigned char {
    directory,  // a directory of the root, a mount point or on the way to one
    file,       // an empty file, the mount point of a file
    link,       // a symbolic link whose text is `text`
    bind,       // sources[source] bound here, with whatever lies mounted below it
    tmpfs,      // a tmpfs of the box's own, with the options `text`
    proc,       // the box's procfs
  };
  kind what = kind::directory;
  bool read_only = false;       // a bind made read-only, with every mount below it
  bool foreign_owners = false;  // a bind seen through an idmapping of no owner (see box.h)
  bool fail = false;            // for the engine's own tests: the step fails (ENODEV)
  bool copy_early = false;      // a bind whose source the staging point's tmpfs would hide
  int source = -1;
  const char* target = nullptr;  // absolute, the staging point's path included
  const char* text = nullptr;
};

// Prepared by the caller (box.cpp), only read by the init.
struct box_setup {
  // "/proc/<pid>/task/<tid>/stat" of the calling thread: the init, in a pid
  // namespace of its own, cannot ask for its parent's pid.
  const char* caller_thread = nullptr;
  const char* uid_map = nullptr;  // "<uid> <uid> 1"; null: no user namespace of its own
  const char* gid_map = nullptr;
  bool private_mounts = false;          // a caller without a user namespace of its own
  const char* tmpfs_options = nullptr;  // of /tmp and /dev/shm
  // The program's own root (box_root.h), unless the caller keeps its whole
  // file system in sight: the trees of the binds' sources are copied (into
  // `source_fds`, the caller's memory) before the root is made on a tmpfs at
  // `staging`, where that tmpfs would hide them, and at their step otherwise
  // (one descriptor at a time: a caller may run under a tight limit of
  // descriptors); then the init moves into the root. `idmap_userns`: a user namespace that maps
  // neither root nor any other account of the host's files (a bind with `foreign_owners`).
  bool own_root = false;
  const char* staging = nullptr;
  const char* root_options = nullptr;  // of the root's tmpfs
  const char* const* sources = nullptr;
  int* source_fds = nullptr;
  std::size_t source_count = 0;
  const root_step* steps = nullptr;
  std::size_t step_count = 0;
  int idmap_userns = -1;
  const char* const* writable = nullptr;  // null-terminated: where the program may write
  // With the caller's file system kept: the directories below /tmp or
  // /dev/shm that stay in sight (the working directory, the program's): made
  // in the new tmpfs, then bound to the old ones. `kept_parents` lists every
  // directory to make, in order.
  static constexpr std::size_t most_kept = 2;
  const char* kept[most_kept] = {};
  std::size_t kept_count = 0;
  const char* const* kept_parents = nullptr;  // null-terminated
  const char* init_image = nullptr;  // the init program, an ELF image in the caller's memory
  std::size_t init_image_size = 0;
  char* const* init_arguments = nullptr;
  char* const* init_environment = nullptr;
  void* program_stack_top = nullptr;  // the program's stack, until its exec
};

// The init's entry: `plan` is the child_plan (debuggee_child.h) whose `box`
// is set. Sets the box up, stops for the tracer, starts the program as its
// own first child (pid 2 of the box), then executes the init program.
int box_init(void* plan);

// A child's entry that ends it at once (for a namespace that outlives its
// first process in a descriptor).
int leave_at_once(void* unused);

}  // namespace platform
