// Built without sanitizers (see CMakeLists.txt): the box's init runs here
// sharing the caller's memory until its exec, like the child of
// debuggee_child.cpp.

#include "platform/box_child.h"

#include <fcntl.h>
#include <linux/mount.h>
#include <linux/sched.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/ptrace.h>
#include <sys/statfs.h>
#include <sys/syscall.h>

#include <cerrno>

#include "platform/child_steps.h"
#include "platform/debuggee_child.h"
#include "platform/raw_syscall.h"

namespace platform {
namespace {

using raw::address;
using raw::leave;
using raw::sys;

long length_of(const char* text) {
  long length = 0;
  while (text[length] != '\0') ++length;
  return length;
}

void write_file(const child_plan& plan, const char* path, const char* text) {
  const long fd = sys(SYS_open, address(path), O_WRONLY | O_CLOEXEC);
  check(plan, fd, child_step::box_maps);
  const long written = sys(SYS_write, fd, address(text), length_of(text));
  sys(SYS_close, fd);
  check(plan, written, child_step::box_maps);
}

long mount(const char* source, const char* target, const char* type, unsigned long flags,
           const char* options) {
  return sys(SYS_mount, address(source), address(target), address(type), static_cast<long>(flags),
             address(options));
}

// "/proc/self/fd/<fd>" into `path` (32 bytes).
void descriptor_path(long fd, char* path) {
  const char prefix[] = "/proc/self/fd/";
  int at = 0;
  for (; prefix[at] != '\0'; ++at) path[at] = prefix[at];
  char digits[12];
  int count = 0;
  do {
    digits[count++] = static_cast<char>('0' + fd % 10);
    fd /= 10;
  } while (fd > 0);
  while (count > 0) path[at++] = digits[--count];
  path[at] = '\0';
}

// The box's own view of the file system: private mounts (a caller without a
// user namespace of its own would share them with the host), a tmpfs on
// /tmp and on /dev/shm (where there is one), the kept directories bound
// into them, and a procfs of the box's pid namespace.
void mount_the_box(const child_plan& plan, const box_setup& box) {
  constexpr unsigned long no_devices = MS_NOSUID | MS_NODEV;
  if (box.private_mounts)
    check(plan, mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr), child_step::box_setup);
  long kept[box_setup::most_kept];
  for (std::size_t i = 0; i < box.kept_count; ++i) {
    kept[i] = sys(SYS_open, address(box.kept[i]), O_PATH | O_DIRECTORY | O_CLOEXEC);
    check(plan, kept[i], child_step::box_setup);
  }
  check(plan, mount("tmpfs", "/tmp", "tmpfs", no_devices, box.tmpfs_options),
        child_step::box_setup);
  const long shm = mount("tmpfs", "/dev/shm", "tmpfs", no_devices, box.tmpfs_options);
  if (shm != -ENOENT) check(plan, shm, child_step::box_setup);
  if (box.kept_parents != nullptr) {
    for (const char* const* directory = box.kept_parents; *directory != nullptr; ++directory) {
      const long made = sys(SYS_mkdir, address(*directory), 0755);
      if (made != -EEXIST) check(plan, made, child_step::box_setup);
    }
  }
  for (std::size_t i = 0; i < box.kept_count; ++i) {
    char source[32];
    descriptor_path(kept[i], source);
    check(plan, mount(source, box.kept[i], nullptr, MS_BIND | MS_REC, nullptr),
          child_step::box_setup);
    sys(SYS_close, kept[i]);
  }
  check(plan, mount("proc", "/proc", "proc", no_devices | MS_NOEXEC, nullptr),
        child_step::box_setup);
}

// mount_setattr(2), Linux 5.12: its attributes.
struct mount_attributes {
  unsigned long long set = 0;
  unsigned long long clear = 0;
  unsigned long long propagation = 0;
  unsigned long long userns_fd = 0;
};

// Makes the mount at `target`, and with `recursive` every mount below it,
// read-only, keeping its other flags (the ones a user namespace locks
// among them). Before mount_setattr, a remount that repeats them.
long make_read_only(const char* target, bool recursive) {
  mount_attributes attributes;
  attributes.set = MOUNT_ATTR_RDONLY | MOUNT_ATTR_NOSUID | MOUNT_ATTR_NODEV;
  const long set = sys(SYS_mount_setattr, AT_FDCWD, address(target), recursive ? AT_RECURSIVE : 0,
                       address(&attributes), sizeof attributes);
  if (set != -ENOSYS) return set;
  struct statfs figures {};
  const long read = sys(SYS_statfs, address(target), address(&figures));
  if (read < 0) return read;
  constexpr unsigned long kept = MS_NOEXEC | MS_NOATIME | MS_NODIRATIME | MS_RELATIME;
  const unsigned long flags = (static_cast<unsigned long>(figures.f_flags) & kept) | MS_REMOUNT |
                              MS_BIND | MS_RDONLY | MS_NOSUID | MS_NODEV;
  return mount(nullptr, target, nullptr, flags, nullptr);
}

// A detached copy of the tree of mounts at `path`, as it is now (open_tree,
// Linux 5.2): the staging point's tmpfs, mounted later, is never part of it.
long copy_tree(const char* path) {
  return sys(SYS_open_tree, AT_FDCWD, address(path),
             OPEN_TREE_CLONE | OPEN_TREE_CLOEXEC | AT_RECURSIVE);
}

// Attaches the copied tree `tree` at `target`, read-only where asked (and
// through the idmapping of `userns` with `foreign_owners`): the attributes
// go on the detached tree, the only place an idmapping may be set.
long attach(long tree, const root_step& step, int userns) {
  mount_attributes attributes;
  if (step.read_only) attributes.set = MOUNT_ATTR_RDONLY | MOUNT_ATTR_NOSUID | MOUNT_ATTR_NODEV;
  if (step.foreign_owners) {
    attributes.set |= MOUNT_ATTR_IDMAP;
    attributes.userns_fd = static_cast<unsigned long long>(userns);
  }
  bool read_only_later = false;
  if (attributes.set != 0) {
    const long set = sys(SYS_mount_setattr, tree, address(""), AT_EMPTY_PATH | AT_RECURSIVE,
                         address(&attributes), sizeof attributes);
    read_only_later = set == -ENOSYS && !step.foreign_owners;
    if (set < 0 && !read_only_later) return set;
  }
  const long moved = sys(SYS_move_mount, tree, address(""), AT_FDCWD, address(step.target),
                         MOVE_MOUNT_F_EMPTY_PATH);
  if (moved < 0 || !read_only_later) return moved;
  return make_read_only(step.target, false);
}

long carry_out(const box_setup& box, const root_step& step) {
  constexpr unsigned long no_devices = MS_NOSUID | MS_NODEV;
  if (step.fail) return mount("none", step.target, "invoke-no-such-file-system", 0, nullptr);
  switch (step.what) {
    case root_step::kind::directory: {
      const long made = sys(SYS_mkdir, address(step.target), 0755);
      return made == -EEXIST ? 0 : made;
    }
    case root_step::kind::file: {
      const long fd =
          sys(SYS_open, address(step.target), O_RDONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0644);
      if (fd >= 0) sys(SYS_close, fd);
      return fd;
    }
    case root_step::kind::link:
      return sys(SYS_symlink, address(step.text), address(step.target));
    case root_step::kind::tmpfs:
      return mount("tmpfs", step.target, "tmpfs", no_devices | (step.read_only ? MS_RDONLY : 0),
                   step.text);
    case root_step::kind::proc:
      return mount("proc", step.target, "proc", no_devices | MS_NOEXEC, nullptr);
    case root_step::kind::bind: {
      long tree = box.source_fds[step.source];
      if (!step.copy_early) tree = copy_tree(box.sources[step.source]);
      if (tree < 0) return tree;
      const long attached = attach(tree, step, box.idmap_userns);
      sys(SYS_close, tree);
      box.source_fds[step.source] = -1;
      return attached;
    }
  }
  return -EINVAL;
}

// The program's own root (box_root.h): every source's tree copied while the
// caller's view is there, a tmpfs at the staging point, the steps carried
// out in it (the procfs among them, mounted while the caller's full /proc
// is still in sight, as a user namespace requires), then the root moved
// onto / and made the init's root (chroot), and its tmpfs made read-only.
// Not pivot_root and a detach of the old root: pivot_root visits every
// process of the machine, and the detach waits for an expedited RCU grace
// period (together about as much as the rest of the box). The old root
// stays below the new one, out of reach: nothing in the box holds a path
// into it, /proc shows no mount outside the root, and neither chroot nor
// umount is open to a program without capabilities (and the seccomp filter
// refuses it a namespace of its own that would give it some).
void make_the_root(const child_plan& plan, const box_setup& box) {
  if (box.private_mounts)
    check(plan, mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr), child_step::box_setup);
  for (std::size_t i = 0; i < box.step_count; ++i) {
    const root_step& step = box.steps[i];
    if (step.what != root_step::kind::bind || !step.copy_early) continue;
    box.source_fds[step.source] = static_cast<int>(copy_tree(box.sources[step.source]));
    check(plan, box.source_fds[step.source], child_step::box_source, step.source);
  }
  check(plan, mount("tmpfs", box.staging, "tmpfs", MS_NOSUID | MS_NODEV, box.root_options),
        child_step::box_root);
  for (std::size_t i = 0; i < box.step_count; ++i) {
    check(plan, carry_out(box, box.steps[i]), child_step::box_step, static_cast<int>(i));
  }
  check(plan, sys(SYS_chdir, address(box.staging)), child_step::box_root);
  check(plan, mount(".", "/", nullptr, static_cast<unsigned long>(MS_MOVE), nullptr),
        child_step::box_root);
  check(plan, sys(SYS_chroot, address(".")), child_step::box_root);
  check(plan, sys(SYS_chdir, address("/")), child_step::box_root);
  check(plan, make_read_only("/", false), child_step::box_root);
}

// Whether the caller's thread has not begun to exit: its stat shows no
// PF_EXITING (set first thing in its exit, before its children are handed
// on and their death signals sent). A thread gone or a zombie has begun.
bool caller_lives(const char* stat_path) {
  constexpr unsigned long exiting = 0x4;  // PF_EXITING
  const long fd = sys(SYS_open, address(stat_path), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  char text[1024];
  const long length = sys(SYS_read, fd, address(text), sizeof text - 1);
  sys(SYS_close, fd);
  if (length <= 0) return false;
  // After the command's closing parenthesis: state, ppid, pgrp, session,
  // tty_nr, tpgid, flags.
  long at = length - 1;
  while (at > 0 && text[at] != ')') --at;
  int field = 0;
  unsigned long flags = 0;
  for (++at; at < length; ++at) {
    const char c = text[at];
    if (c == ' ') {
      if (++field > 7) break;
      continue;
    }
    if (field == 1 && (c == 'Z' || c == 'X' || c == 'x')) return false;
    if (field == 7 && c >= '0' && c <= '9')
      flags = flags * 10 + static_cast<unsigned long>(c - '0');
  }
  return field >= 7 && (flags & exiting) == 0;
}

}  // namespace

int box_init(void* argument) {
  const child_plan& plan = *static_cast<const child_plan*>(argument);
  const box_setup& box = *plan.box;
  // Ends with the calling thread; the check covers a thread gone before the
  // line above it (in its own pid namespace the init cannot ask for its
  // parent's pid, but the host's procfs still shows the thread).
  sys(SYS_prctl, PR_SET_PDEATHSIG, SIGKILL);
  // The caller's end of the error pipe, copied with its descriptors: of no
  // use here nor in the program, and a slot under a tight limit.
  if (plan.error_reader >= 0) sys(SYS_close, plan.error_reader);
  if (!caller_lives(box.caller_thread)) leave(127);
  if (box.uid_map != nullptr) {
    write_file(plan, "/proc/self/uid_map", box.uid_map);
    write_file(plan, "/proc/self/setgroups", "deny");
    write_file(plan, "/proc/self/gid_map", box.gid_map);
  }
  if (box.own_root) {
    make_the_root(plan, box);
  } else {
    mount_the_box(plan, box);
  }
  // The tracer sets its options, so that the program, made next, is its
  // tracee from its creation on. (A signal from inside its own namespace
  // would not reach an init without a handler, but a traced one gets it.)
  check(plan, sys(SYS_ptrace, PTRACE_TRACEME, 0, 0, 0), child_step::box_setup);
  sys(SYS_kill, sys(SYS_getpid), SIGSTOP);
  // The init's image in a memory file of its own (no descriptor of the
  // caller's: a caller may run under a tight limit of descriptors).
  constexpr unsigned executable = 0x10;  // MFD_EXEC, before 6.3 unknown
  long image = sys(SYS_memfd_create, address("invoke-init"), MFD_CLOEXEC | executable);
  if (image == -EINVAL) image = sys(SYS_memfd_create, address("invoke-init"), MFD_CLOEXEC);
  check(plan, image, child_step::box_setup);
  check(plan,
        sys(SYS_write, image, address(box.init_image), static_cast<long>(box.init_image_size)),
        child_step::box_setup);
  check(plan, raw::clone(CLONE_VM | SIGCHLD, box.program_stack_top, nullptr, program_entry, &plan),
        child_step::box_setup);
  // An image of its own, so that nothing of the caller's memory (its
  // command line, its environment) shows as the init's in the box.
  report_and_exit(plan,
                  sys(SYS_execveat, image, address(""), address(box.init_arguments),
                      address(box.init_environment), AT_EMPTY_PATH),
                  child_step::box_setup);
}

int leave_at_once(void*) { leave(0); }

}  // namespace platform
