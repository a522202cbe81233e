#include "platform/containment.h"

#include <fcntl.h>
#include <linux/audit.h>
#include <linux/landlock.h>
#include <linux/seccomp.h>
#include <linux/sockios.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

#include "platform/exec_filter.h"
#include "platform/filter_assembler.h"
#include "platform/host.h"
#include "platform/write_rules.h"

namespace platform {
namespace {

// Debian 12's <linux/landlock.h> predates the scopes of Landlock ABI 6 and
// the network field of ABI 4: the attribute as the kernel reads it today, and
// the two scope bits. An older kernel accepts the longer record as long as
// the fields it does not know are zero.
struct landlock_ruleset_attributes {
  std::uint64_t handled_access_fs = 0;
  std::uint64_t handled_access_net = 0;
  std::uint64_t scoped = 0;
};
constexpr std::uint64_t scope_abstract_unix_socket = 1u << 0;
constexpr std::uint64_t scope_signal = 1u << 1;

// The ruleset. Under a memory limit (`guard_memory`) its file-system rights
// are the writing of files and the making and removing of directories,
// allowed everywhere but in procfs and the cgroup file systems
// (write_rules.h): writing /proc/<pid>/clear_refs would reset the peak memory
// that the limit rests on, a program that owns its memory group could raise
// the group's limit or leave the group, and one that could make or remove
// groups could take or remove its caller's. With a file-system right handled,
// the kernel also refuses the program mount and pivot_root, so it cannot mount a procfs of its own
// elsewhere. Those rules cost about two hundred microseconds (three calls for each entry of /, made
// anew for every run, so no descriptor is kept between runs), so a run without a memory limit goes
// without them, and so does a run in a root of its box's own (`rules_outside` false), whose init
// adds the rules for the few places it may write. Without them and without the scopes, the kernel
// refuses a ruleset that handles nothing, so it handles the making of block devices, which an
// unprivileged program cannot do anyway: the domain then only brings Landlock's ptrace restriction.
std::optional<base::unique_fd> make_ruleset(bool with_scopes, bool guard_memory,
                                            bool rules_outside) {
  landlock_ruleset_attributes attributes;
  if (with_scopes) attributes.scoped = scope_signal | scope_abstract_unix_socket;
  if (guard_memory) {
    attributes.handled_access_fs = guarded_access;
  } else if (!with_scopes) {
    attributes.handled_access_fs = LANDLOCK_ACCESS_FS_MAKE_BLOCK;
  }
  base::unique_fd ruleset(
      static_cast<int>(syscall(SYS_landlock_create_ruleset, &attributes, sizeof attributes, 0)));
  if (!ruleset) return std::nullopt;
  if (guard_memory && rules_outside) {
    if (const int error = allow_writes_outside_guarded_mounts(ruleset.get()); error != 0) {
      errno = error;
      return std::nullopt;
    }
  }
  // At 3 or above: the child sets up 0, 1 and 2 over whatever is there.
  if (ruleset.get() <= 2) {
    ruleset = base::unique_fd(fcntl(ruleset.get(), F_DUPFD_CLOEXEC, 3));
    if (!ruleset) return std::nullopt;
  }
  return ruleset;
}

// What the filter does with a call.
enum class check {
  untraced_clone,  // clone: refused with EPERM when its flags hold CLONE_UNTRACED or a namespace
  new_namespace,   // unshare: refused with EPERM when its flags ask for a namespace
  no_call,         // clone3, SysV IPC: fails with ENOSYS
  self_or_group,   // kill: its pid, 0 (its group) or -pid (its group by number)
  self_or_zero,    // prlimit64: its pid or 0
  self,            // tkill, tgkill, rt_sigqueueinfo, rt_tgsigqueueinfo
  refused,         // pidfd_send_signal: the target is a descriptor
  owner,           // fcntl: F_SETOWN aimed as kill may be, F_SETOWN_EX refused
  ioctl,           // ioctl: FIOSETOWN and SIOCSPGRP (the target is behind a pointer),
                   // and the preallocation commands
  allocation,      // fallocate: only a plain allocation or a punched hole
};
// When a call needs its check.
enum class wanted {
  always,
  signals,     // a way to signal: where Landlock cannot limit signals
  allocation,  // a way to allocate a file's blocks: under a file size limit
  either,      // in both cases
};
struct checked_call {
  std::uint32_t number;
  check what;
  wanted when;
};

// The calls' numbers are the kernel's ABI and never change. x32 calls come
// with the x86-64 audit architecture and the x32 bit in their number; the
// filter clears that bit, so that the numbers they share with x86-64 need
// no second check, and lists the two that x32 has of its own.
const checked_call x86_64_calls[] = {
    {56, check::untraced_clone, wanted::always},   // clone
    {435, check::no_call, wanted::always},         // clone3
    {272, check::new_namespace, wanted::always},   // unshare
    {308, check::refused, wanted::always},         // setns
    {302, check::self_or_zero, wanted::always},    // prlimit64
    {29, check::no_call, wanted::always},          // shmget
    {64, check::no_call, wanted::always},          // semget
    {68, check::no_call, wanted::always},          // msgget
    {62, check::self_or_group, wanted::signals},   // kill
    {200, check::self, wanted::signals},           // tkill
    {234, check::self, wanted::signals},           // tgkill
    {129, check::self, wanted::signals},           // rt_sigqueueinfo
    {297, check::self, wanted::signals},           // rt_tgsigqueueinfo
    {524, check::self, wanted::signals},           // x32 rt_sigqueueinfo
    {536, check::self, wanted::signals},           // x32 rt_tgsigqueueinfo
    {424, check::refused, wanted::signals},        // pidfd_send_signal
    {72, check::owner, wanted::signals},           // fcntl
    {16, check::ioctl, wanted::either},            // ioctl
    {514, check::ioctl, wanted::either},           // x32 ioctl
    {285, check::allocation, wanted::allocation},  // fallocate
};
const checked_call i386_calls[] = {
    {120, check::untraced_clone, wanted::always},  // clone
    {435, check::no_call, wanted::always},         // clone3
    {310, check::new_namespace, wanted::always},   // unshare
    {346, check::refused, wanted::always},         // setns
    {340, check::self_or_zero, wanted::always},    // prlimit64
    {117, check::no_call, wanted::always},         // ipc, the SysV IPC multiplexer: all of it
    {37, check::self_or_group, wanted::signals},   // kill
    {238, check::self, wanted::signals},           // tkill
    {270, check::self, wanted::signals},           // tgkill
    {178, check::self, wanted::signals},           // rt_sigqueueinfo
    {335, check::self, wanted::signals},           // rt_tgsigqueueinfo
    {424, check::refused, wanted::signals},        // pidfd_send_signal
    {55, check::owner, wanted::signals},           // fcntl
    {221, check::owner, wanted::signals},          // fcntl64
    {54, check::ioctl, wanted::either},            // ioctl
    {324, check::allocation, wanted::allocation},  // fallocate
};

// The kernel's side doors: calls that carry operations past the arguments a
// filter can check, or reach past the program's box and run, and that a
// contest program has no use for. They are refused whatever the run, each
// range [first, last] of numbers with one error:
//  - ENOSYS, as a kernel built without them answers, for the facilities that
//    programs and runtimes probe and do without: io_uring (its operations,
//    fallocate and ioctl among them, would pass by every check of the filter
//    below) and the kernel's keyring (a key outlives the run where the
//    program has no user namespace of its own, so one run could leave
//    answers for a later one). EPERM would tell a program that another
//    keyring or ring might do, ENOSYS that there is none.
//  - EPERM, as an unprivileged caller gets, for what only privilege or a
//    lax sysctl allows, or what reaches another process: a program run as
//    root has those capabilities where it has no user namespace. Loading
//    BPF programs, userfaultfd (a way to stall the kernel mid-call), perf
//    events, another process's memory (process_vm_readv, process_vm_writev)
//    or descriptors (pidfd_getfd), files by handle past every mount
//    (open_by_handle_at), the file system's access events (fanotify),
//    mounts (mount, umount2, pivot_root, chroot and the mount API), modules,
//    kexec, reboot, swap, quotas, process accounting, the clocks, the host
//    and domain names, I/O ports, the kernel log and vhangup.
// Left open, as they reach nothing outside: name_to_handle_at (a handle
// only open_by_handle_at could use), pidfd_open (a signal through it meets
// the rules of kill), kcmp (compares only objects of processes it may trace),
// personality (its own execution domain), and the old asynchronous I/O,
// whose reads and writes pass the same checks as read and write.
enum class closed_for { absent, privileged };
struct closed_calls {
  std::uint32_t first;
  std::uint32_t last;
  closed_for why;
};
const closed_calls x86_64_closed[] = {
    {103, 103, closed_for::privileged},  // syslog
    {153, 153, closed_for::privileged},  // vhangup
    {155, 155, closed_for::privileged},  // pivot_root
    {159, 159, closed_for::privileged},  // adjtimex
    {161, 161, closed_for::privileged},  // chroot
    // acct, settimeofday, mount, umount2, swapon, swapoff, reboot,
    // sethostname, setdomainname, iopl, ioperm, create_module, init_module,
    // delete_module, get_kernel_syms, query_module, quotactl
    {163, 179, closed_for::privileged},
    {227, 227, closed_for::privileged},  // clock_settime
    {246, 246, closed_for::privileged},  // kexec_load
    {248, 250, closed_for::absent},      // add_key, request_key, keyctl
    {298, 298, closed_for::privileged},  // perf_event_open
    {300, 300, closed_for::privileged},  // fanotify_init
    {304, 305, closed_for::privileged},  // open_by_handle_at, clock_adjtime
    {310, 311, closed_for::privileged},  // process_vm_readv, process_vm_writev
    {313, 313, closed_for::privileged},  // finit_module
    {320, 321, closed_for::privileged},  // kexec_file_load, bpf
    {323, 323, closed_for::privileged},  // userfaultfd
    {425, 427, closed_for::absent},      // io_uring_setup, io_uring_enter, io_uring_register
    // open_tree, move_mount, fsopen, fsconfig, fsmount, fspick
    {428, 433, closed_for::privileged},
    {438, 438, closed_for::privileged},  // pidfd_getfd
    {442, 443, closed_for::privileged},  // mount_setattr, quotactl_fd
    {467, 467, closed_for::privileged},  // open_tree_attr
    {528, 528, closed_for::privileged},  // x32 kexec_load
    {539, 540, closed_for::privileged},  // x32 process_vm_readv, process_vm_writev
};
const closed_calls i386_closed[] = {
    {21, 22, closed_for::privileged},    // mount, umount
    {25, 25, closed_for::privileged},    // stime
    {51, 52, closed_for::privileged},    // acct, umount2
    {61, 61, closed_for::privileged},    // chroot
    {74, 74, closed_for::privileged},    // sethostname
    {79, 79, closed_for::privileged},    // settimeofday
    {87, 88, closed_for::privileged},    // swapon, reboot
    {101, 101, closed_for::privileged},  // ioperm
    {103, 103, closed_for::privileged},  // syslog
    {110, 111, closed_for::privileged},  // iopl, vhangup
    {115, 115, closed_for::privileged},  // swapoff
    {121, 121, closed_for::privileged},  // setdomainname
    {124, 124, closed_for::privileged},  // adjtimex
    {127, 129, closed_for::privileged},  // create_module, init_module, delete_module
    {131, 131, closed_for::privileged},  // quotactl
    {217, 217, closed_for::privileged},  // pivot_root
    {264, 264, closed_for::privileged},  // clock_settime
    {283, 283, closed_for::privileged},  // kexec_load
    {286, 288, closed_for::absent},      // add_key, request_key, keyctl
    {336, 336, closed_for::privileged},  // perf_event_open
    {338, 338, closed_for::privileged},  // fanotify_init
    {342, 343, closed_for::privileged},  // open_by_handle_at, clock_adjtime
    {347, 348, closed_for::privileged},  // process_vm_readv, process_vm_writev
    {350, 350, closed_for::privileged},  // finit_module
    {357, 357, closed_for::privileged},  // bpf
    {374, 374, closed_for::privileged},  // userfaultfd
    {404, 405, closed_for::privileged},  // clock_settime64, clock_adjtime64
    {425, 427, closed_for::absent},      // io_uring_setup, io_uring_enter, io_uring_register
    // open_tree, move_mount, fsopen, fsconfig, fsmount, fspick
    {428, 433, closed_for::privileged},
    {438, 438, closed_for::privileged},  // pidfd_getfd
    {442, 443, closed_for::privileged},  // mount_setattr, quotactl_fd
    {467, 467, closed_for::privileged},  // open_tree_attr
};

// The ioctls that allocate a regular file's blocks past its length
// (FS_IOC_RESVSP, FS_IOC_RESVSP64, FS_IOC_ZERO_RANGE: fallocate keeping the
// size, for every file system), with the 64-bit layout of their record and
// the 32-bit one (44 bytes, not 48) that a 32-bit program may use as well.
constexpr std::uint32_t preallocating_ioctls[] = {0x40305828, 0x4030582a, 0x40305839,
                                                  0x402c5828, 0x402c582a, 0x402c5839};

// The fallocate modes that allocate nothing past the length that the file
// size limit bounds: a plain allocation (which grows the length, checked
// against the limit) and a punched hole (which frees blocks).
constexpr std::uint32_t plain_allocation = 0;
constexpr std::uint32_t punched_hole = 0x01 | 0x02;  // FALLOC_FL_KEEP_SIZE | FALLOC_FL_PUNCH_HOLE

// i386's own SysV IPC calls, semget to msgctl: all fail with ENOSYS, as
// ipc() does, the multiplexer that the C library uses for them. One range
// costs two instructions, where the three calls that make an object (semget
// 393, shmget 395, msgget 399) would cost three; without an object of its
// own, the program has no use for the others.
constexpr std::uint32_t first_i386_sysv_call = 393, last_i386_sysv_call = 402;

// Every flag of clone and unshare that makes a namespace.
constexpr std::uint32_t namespace_flags = CLONE_NEWNS | CLONE_NEWCGROUP | CLONE_NEWUTS |
                                          CLONE_NEWIPC | CLONE_NEWUSER | CLONE_NEWPID |
                                          CLONE_NEWNET | 0x00000080 /* CLONE_NEWTIME */;

// The whole filter, written by hand rather than with libseccomp: a caller
// that starts only two programs (tandem) would pay for loading the library
// and building its filter at every run, and libseccomp compares an argument
// once per rule and cannot say "none of these values". Its paths are kept
// short: at every program start the kernel runs it on every call number of
// every ABI, to find the calls it may let through without running it again,
// in a time that grows with the length of the paths; a binary search over the
// numbers (filter_assembler::dispatch) keeps each to about a dozen
// instructions. The program's pid is not known yet: the writer leaves 0 in
// its places and says where they are.
struct written_filter {
  std::vector<sock_filter> filter;
  std::vector<std::size_t> pid_places;        // k is the pid
  std::vector<std::size_t> minus_pid_places;  // k is -pid, its process group
};

// `limit_signals`: where Landlock cannot; `bound_allocation`: under a file
// size limit, which fallocate keeping the size and the preallocation ioctls
// pass by (the kernel checks that limit only where the length grows).
std::optional<written_filter> write_filter(bool limit_signals, bool bound_allocation) {
  filter_assembler code;
  written_filter written;
  const auto allow = code.new_label();
  const auto refuse = code.new_label();
  const auto i386 = code.new_label();
  const auto x86_64 = code.new_label();
  const auto untraced_clone = code.new_label();
  const auto new_namespace = code.new_label();
  const auto self_or_group = code.new_label();
  const auto compare_self_or_group = code.new_label();
  const auto self_or_zero = code.new_label();
  const auto self = code.new_label();
  const auto owner = code.new_label();
  const auto ioctl = code.new_label();
  const auto allocation = code.new_label();
  const auto no_ioctl = code.new_label();
  const auto target_of = [&](check what) {
    switch (what) {
      case check::untraced_clone:
        return untraced_clone;
      case check::new_namespace:
        return new_namespace;
      case check::self_or_group:
        return self_or_group;
      case check::self_or_zero:
        return self_or_zero;
      case check::self:
        return self;
      case check::owner:
        return owner;
      case check::ioctl:
        return ioctl;
      case check::allocation:
        return allocation;
      case check::no_call:  // both return at once (routes_of)
      case check::refused:
        break;
    }
    return refuse;
  };
  // Each architecture's calls, checked and closed, in one binary search:
  // the calls refused outright return at once, the others go to their checks.
  using route = filter_assembler::route;
  const auto routes_of = [&](const auto& checked, const auto& closed) {
    std::vector<route> routes;
    for (const checked_call& call : checked) {
      const bool needed = call.when == wanted::always ||
                          (limit_signals && call.when != wanted::allocation) ||
                          (bound_allocation && call.when != wanted::signals);
      if (!needed) continue;
      if (call.what == check::refused || call.what == check::no_call) {
        const int error = call.what == check::refused ? EPERM : ENOSYS;
        routes.push_back({call.number, call.number, 0, true, SECCOMP_RET_ERRNO | error});
      } else {
        routes.push_back({call.number, call.number, target_of(call.what)});
      }
    }
    for (const closed_calls& range : closed) {
      const int error = range.why == closed_for::absent ? ENOSYS : EPERM;
      routes.push_back({range.first, range.last, 0, true, SECCOMP_RET_ERRNO | error});
    }
    return routes;
  };

  code.load(offsetof(seccomp_data, arch));
  code.jump_if(BPF_JEQ, AUDIT_ARCH_X86_64, x86_64);
  code.jump_if(BPF_JEQ, AUDIT_ARCH_I386, i386);
  code.ret(SECCOMP_RET_KILL_PROCESS);  // no other ABI reaches this kernel
  code.place(x86_64);
  code.load(offsetof(seccomp_data, nr));
  code.emit(BPF_STMT(BPF_ALU | BPF_AND | BPF_K, ~x32_bit));
  code.dispatch(routes_of(x86_64_calls, x86_64_closed), SECCOMP_RET_ALLOW);
  code.place(i386);
  code.load(offsetof(seccomp_data, nr));
  std::vector<route> i386_routes = routes_of(i386_calls, i386_closed);
  i386_routes.push_back(
      {first_i386_sysv_call, last_i386_sysv_call, 0, true, SECCOMP_RET_ERRNO | ENOSYS});
  code.dispatch(std::move(i386_routes), SECCOMP_RET_ALLOW);

  // The checks of the arguments, their low 32 bits (little-endian): the
  // kernel reads flags, commands and pids as ints.
  const auto argument = [](std::size_t index) {
    return offsetof(seccomp_data, args) + index * sizeof(seccomp_data::args[0]);
  };
  // A new namespace would let the program out of its box, or give it one
  // of its own with capabilities in it; setns is refused outright.
  code.place(untraced_clone);
  code.load(argument(0));
  code.jump_if(BPF_JSET, CLONE_UNTRACED | namespace_flags, refuse);
  code.ret(SECCOMP_RET_ALLOW);
  code.place(new_namespace);
  code.load(argument(0));
  code.jump_if(BPF_JSET, namespace_flags, refuse);
  code.ret(SECCOMP_RET_ALLOW);
  if (limit_signals || bound_allocation) {
    // A descriptor's owner is whom the kernel signals when the descriptor is
    // ready: F_SETOWN names it as kill names its target (0 is no owner);
    // F_SETOWN_EX, FIOSETOWN and SIOCSPGRP name it behind a pointer that a
    // filter cannot read, so they are refused. F_SETSIG only picks the
    // signal that the owner gets. The preallocation ioctls are refused as
    // an unknown command is.
    code.place(ioctl);
    code.load(argument(1));
    if (bound_allocation) {
      for (const std::uint32_t command : preallocating_ioctls) {
        code.jump_if(BPF_JEQ, command, no_ioctl);
      }
    }
    if (limit_signals) {
      code.jump_if(BPF_JEQ, FIOSETOWN, refuse);
      code.jump_if(BPF_JEQ, SIOCSPGRP, refuse);
    }
    code.ret(SECCOMP_RET_ALLOW);
  }
  if (bound_allocation) {
    // As a file system without the mode answers.
    code.place(allocation);
    code.load(argument(1));
    code.jump_if(BPF_JEQ, plain_allocation, allow);
    code.jump_if(BPF_JEQ, punched_hole, allow);
    code.ret(SECCOMP_RET_ERRNO | EOPNOTSUPP);
    code.place(no_ioctl);
    code.ret(SECCOMP_RET_ERRNO | ENOTTY);
  }
  if (limit_signals) {
    code.place(owner);
    code.load(argument(1));
    code.jump_if(BPF_JEQ, F_SETOWN_EX, refuse);
    code.jump_unless(BPF_JEQ, F_SETOWN, allow);
    code.load(argument(2));
    code.jump(compare_self_or_group);
    code.place(self_or_group);
    code.load(argument(0));
    code.place(compare_self_or_group);
    written.minus_pid_places.push_back(code.jump_if(BPF_JEQ, 0, allow));
    code.jump_if(BPF_JEQ, 0, allow);
    written.pid_places.push_back(code.jump_if(BPF_JEQ, 0, allow));
    code.ret(SECCOMP_RET_ERRNO | EPERM);
    code.place(self);
    code.load(argument(0));
    written.pid_places.push_back(code.jump_if(BPF_JEQ, 0, allow));
    code.ret(SECCOMP_RET_ERRNO | EPERM);
  }
  code.place(self_or_zero);
  code.load(argument(0));
  code.jump_if(BPF_JEQ, 0, allow);
  written.pid_places.push_back(code.jump_if(BPF_JEQ, 0, allow));
  code.place(refuse);
  code.ret(SECCOMP_RET_ERRNO | EPERM);
  code.place(allow);
  code.ret(SECCOMP_RET_ALLOW);
  if (!code.finish(written.filter)) return std::nullopt;
  return written;
}

}  // namespace

// 0 when the kernel has no Landlock (not built in, or not enabled at boot).
int landlock_abi() {
  static const int abi = [] {
    const long version =
        syscall(SYS_landlock_create_ruleset, nullptr, 0, LANDLOCK_CREATE_RULESET_VERSION);
    return version > 0 ? static_cast<int>(version) : 0;
  }();
  return abi;
}

int containment::prepare(const host& on, bool children_allowed, bool boxed) {
  const bool signal_scope = on.landlock_abi > 0 && on.signal_scope;
  if (on.landlock_abi > 0) {
    std::optional<base::unique_fd> ruleset =
        make_ruleset(signal_scope, guard_memory_, !writes_named_by_box_);
    if (!ruleset) return errno;
    ruleset_ = std::move(*ruleset);
    install_.landlock_ruleset = ruleset_.get();
    install_.guards_writes = guard_memory_;
  }

  // Any file size limit (solo's output limit) must hold on the blocks the
  // program allocates, not only on the lengths of its files.
  rlimit file_size{};
  const bool size_limited =
      getrlimit(RLIMIT_FSIZE, &file_size) == 0 && file_size.rlim_cur != RLIM_INFINITY;
  std::optional<written_filter> written =
      write_filter(!signal_scope && !children_allowed && !boxed, size_limited);
  if (!written || written->filter.size() > BPF_MAXINSNS) return EINVAL;
  filter_ = std::move(written->filter);
  pid_places_ = std::move(written->pid_places);
  minus_pid_places_ = std::move(written->minus_pid_places);
  install_.filter.len = static_cast<unsigned short>(filter_.size());
  install_.filter.filter = filter_.data();
  return 0;
}

void containment::aim_at(pid_t program) noexcept {
  const auto pid = static_cast<std::uint32_t>(program);
  for (const std::size_t at : pid_places_) filter_[at].k = pid;
  for (const std::size_t at : minus_pid_places_) filter_[at].k = -pid;
}

void containment::guard_memory() noexcept {
  guard_memory_ = true;
  install_.exec_filter = exec_entry_filter();
}

}  // namespace platform
