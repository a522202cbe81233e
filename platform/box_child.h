#pragma once

// The box's side of starting a debuggee: what its init does between the
// clone that made it (in new namespaces, sharing the caller's memory) and
// its exec of the init program. Like debuggee_child.h, raw system calls
// only, compiled without sanitizers.

#include <cstddef>

namespace platform {

// Prepared by the caller (box.cpp), only read by the init.
struct box_setup {
  // "/proc/<pid>/task/<tid>/stat" of the calling thread: the init, in a pid
  // namespace of its own, cannot ask for its parent's pid.
  const char* caller_thread = nullptr;
  const char* uid_map = nullptr;  // "<uid> <uid> 1"; null: no user namespace of its own
  const char* gid_map = nullptr;
  bool private_mounts = false;          // a caller without a user namespace of its own
  const char* tmpfs_options = nullptr;  // of /tmp and /dev/shm
  // Directories below /tmp or /dev/shm that stay in sight (the working
  // directory, the program's): made in the new tmpfs, then bound to the
  // old ones. `kept_parents` lists every directory to make, in order.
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

}  // namespace platform
