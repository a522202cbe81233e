#pragma once

// The box of one run: the program's own namespaces, made without privileges
// wherever the kernel lets the caller make a user namespace, and as root
// without one.
//
//  - pid: the program is pid 2; pid 1 is a small init of the box's own (an
//    image of a few instructions, with nothing of the caller's memory) that
//    reaps orphans and ends when the box is empty. Its end ends every
//    process of the box: killing it ends the run whatever still lives. Seen
//    from the box, no process outside exists;
//  - mount: a procfs of the box's pid namespace on /proc, a tmpfs of its
//    own on /tmp and /dev/shm (bounded by the memory limit, gone with the
//    box), the working directory and the program's directory kept in sight
//    where they lie below those; the rest of the file system as it is;
//  - network (unless the caller keeps the host's): only a loopback device,
//    which is down, so every connection fails at once;
//  - IPC: POSIX message queues (and SysV objects, which the seccomp filter
//    refuses anyway) of the box's own, gone with it;
//  - user (when the caller is not root): the caller's uid and gid mapped to
//    themselves, so files and ids look as before; the program, not root in
//    it, has no capability there after its exec.
// The tracer stays in the caller's namespaces and traces the program from
// its creation on (the init's child, made while the init was traced).

#include <sys/types.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/box_child.h"
#include "platform/unique_fd.h"

namespace platform {

struct box_options {
  bool share_network = false;     // keep the caller's network
  std::uint64_t file_limit = 0;   // bytes each of /tmp and /dev/shm may hold; 0: the default
  std::string working_directory;  // where the program runs, absolute
  std::string program;            // the program's path as it is executed
};

class box {
 public:
  // A box for one run, or null where the caller knows that none can be made
  // (an earlier box was refused, or refuse_namespaces is on).
  static std::unique_ptr<box> make(const box_options& options);

  // Ends the box, if it is still there, and reaps its init.
  ~box();
  box(const box&) = delete;
  box& operator=(const box&) = delete;

  // For the start (debuggee.cpp): what the init does, the namespaces to
  // make, and the init itself once made.
  const box_setup& setup() const { return setup_; }
  void set_program_stack(void* top);
  unsigned long namespaces() const { return namespaces_; }
  void init_started(pid_t init);
  // The init has been reaped (by whichever wait of the calling thread took
  // its end): its pid is no longer its own.
  void note_reaped(pid_t pid) {
    if (pid == init_) init_reaped_ = true;
  }
  pid_t init() const { return init_; }
  // The init failed before the program ran, with `error`: boxes are refused
  // here for good when that is a refusal (the rest of the process's runs go
  // without one at once).
  void failed(int error);

  // The program's pid in the box, for the seccomp filter's comparisons.
  static constexpr pid_t program_pid = 2;

  // Ends every process of the box at once (its init's end ends them all).
  void end();

  // What the box's /tmp and /dev/shm hold, in bytes.
  std::uint64_t file_bytes() const;

 private:
  box() = default;

  box_setup setup_;
  unsigned long namespaces_ = 0;
  std::string caller_thread_;
  std::string uid_map_, gid_map_;
  std::string tmpfs_options_;
  std::vector<std::string> kept_;
  std::vector<std::string> kept_parents_;
  std::vector<const char*> kept_parent_pointers_;
  pid_t init_ = 0;
  bool init_reaped_ = false;
  std::string tmp_path_, shm_path_;  // the box's /tmp and /dev/shm seen from outside
};

// Whether the clone of the box failed as a kernel that refuses the
// namespaces fails it (the run then goes without a box).
bool is_box_refusal(int error);

// For the engine's own tests and benchmarks; unreachable through the exported
// `invoke`: refuse the namespaces to every run, as a kernel that forbids
// them does (the runs then go on without a box).
void refuse_namespaces(bool refuse);
bool namespaces_refused();

}  // namespace platform
