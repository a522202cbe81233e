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
//  - mount: a root of the program's own (box_root.h): the system
//    read-only, a small /dev, a procfs of the box's pid namespace, a tmpfs
//    of its own on /tmp and /dev/shm (bounded by the memory limit, gone with
//    the box), the working directory writable, the program, the paths among
//    its arguments and the caller's further paths, and nothing else. With
//    `share_files`, the caller's whole file system instead, but for /proc,
//    /tmp and /dev/shm (the working directory and the program's directory
//    kept in sight where they lie below those);
//  - UTS: a host name of its own;
//  - network (unless the caller keeps the host's): only a loopback device,
//    which is down, so every connection fails at once;
//  - IPC: POSIX message queues (and SysV objects, which the seccomp filter
//    refuses anyway) of the box's own, gone with it;
//  - user (when the caller is not root): the caller's uid and gid mapped to
//    themselves, so files and ids look as before; the program, not root in
//    it, has no capability there after its exec. A root caller's program
//    stays uid 0 but holds no capability (debuggee_child.cpp empties every
//    set before its exec), and sees /etc through an idmapping that maps no
//    account of the host: uid 0 owns nothing there, so what only root may
//    read (/etc/shadow, the host's keys) it cannot. Where /etc's file system
//    cannot be idmapped, whatever there "others" may not read is covered
//    instead (an empty file or directory over it, found by a scan).
// The tracer stays in the caller's namespaces and traces the program from
// its creation on (the init's child, made while the init was traced).

#include <sys/types.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "base/unique_fd.h"
#include "platform/box_child.h"
#include "platform/box_root.h"

namespace platform {

struct host;

struct box_options {
  bool share_network = false;          // keep the caller's network
  bool share_files = false;            // keep the caller's file system: no root of its own
  std::uint64_t file_limit = 0;        // bytes each of /tmp and /dev/shm may hold; 0: the default
  std::string working_directory;       // where the program runs, absolute, links resolved
  std::string program;                 // the program's path as it is executed, absolute
  std::vector<std::string> arguments;  // the program's arguments, without its name
  std::vector<further_path> paths;     // further paths the caller shows
  // The step of the root's set-up that makes this path (in the box) fails;
  // empty: none. Set from launch_request's trial, by the engine's tests.
  std::string failing_step;
};

// Why a box could not be made, in words: the step and the path it concerns.
struct box_failure {
  std::string what;  // "cannot show /srv/x", ...
  int error = 0;
};

class box {
 public:
  // A box for one run on the host `on` (host.h: whether /etc can be
  // idmapped), or null with `failure` set where its plan cannot be made (a
  // path that cannot be shown: failure says which and why).
  static std::unique_ptr<box> make(const host& on, const box_options& options,
                                   box_failure& failure);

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
  // The init has set the box up: what only its set-up needed goes.
  void started();
  // What failed in the init's set-up, in words (step and item as the init
  // reported them, debuggee_child.h).
  std::string failure_text(int step, int item) const;

  // The program's pid in the box, for the seccomp filter's comparisons.
  static constexpr pid_t program_pid = 2;

  // Ends every process of the box at once (its init's end ends them all).
  void end();

  // What the box's /tmp and /dev/shm hold, in bytes.
  std::uint64_t file_bytes() const;

 private:
  box() = default;
  void keep_in_sight(const box_options& options);

  box_setup setup_;
  unsigned long namespaces_ = 0;
  std::string caller_thread_;
  std::string uid_map_, gid_map_;
  std::string tmpfs_options_;
  std::vector<std::string> kept_;
  std::vector<std::string> kept_parents_;
  std::vector<const char*> kept_parent_pointers_;
  root_plan root_;
  std::string root_options_;
  std::vector<int> source_fds_;
  base::unique_fd idmap_userns_;  // until the init has set the box up
  pid_t init_ = 0;
  bool init_reaped_ = false;
  std::string tmp_path_,
      shm_path_;  // the box's /tmp and /dev/shm seen from outside; empty: the caller's
  std::vector<std::string> callers_places_;  // /tmp or /dev/shm shown from the caller's
};

// Whether the clone of the box failed as a kernel or an account that refuses
// the namespaces for good fails it (EPERM, EACCES, EINVAL, ENOSYS, and
// ENOSPC where a max_*_namespaces count is set to 0: the run then goes
// without a box unless the caller requires one). Anything else (EAGAIN,
// ENOMEM, ENOSPC for a namespace count reached) is no refusal.
bool is_box_refusal(int error);

}  // namespace platform
