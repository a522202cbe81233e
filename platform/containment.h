#pragma once

// Containment of a started program, without privileges: what it may no
// longer do to anything outside its own process tree.
//
//  - No new privileges (set-user-ID programs run without them).
//  - A Landlock domain: the program may trace, and open the memory of, only
//    processes of its own domain (itself and its descendants). With the
//    signal scope (Landlock ABI 6, Linux 6.12) it may also signal only those,
//    and reach no abstract unix socket made outside. Under a memory limit
//    (guard_memory) it may write files, and make and remove directories,
//    only outside procfs and the cgroup file systems, and mount nothing.
//  - A seccomp filter: clone with CLONE_UNTRACED fails with EPERM (a child
//    that nobody traces would escape measurement and outlive the run); clone3
//    fails with ENOSYS (its flags lie behind a pointer; the C library then
//    falls back to clone); prlimit on any process but the program fails with
//    EPERM (a further process names itself by pid 0, as the C library
//    does); shmget, msgget and semget fail with ENOSYS (a SysV IPC object
//    would outlive the run), and for 32-bit programs every SysV IPC call;
//    setns, and unshare and clone asking for a new namespace, fail with
//    EPERM (no way out of the box, and none into a namespace of its own);
//    the kernel's side doors are shut: io_uring and the keyring fail with
//    ENOSYS, the calls that only privilege opens or that reach other
//    processes (bpf, userfaultfd, perf events, process_vm_*, pidfd_getfd,
//    open_by_handle_at, fanotify, mounts, modules, kexec, reboot, swap,
//    quotas, accounting, the clocks, the host name, I/O ports, the kernel
//    log) with EPERM; see containment.cpp for the list and the ones left.
//    Where Landlock has no signal scope and further processes are not
//    allowed, kill, tkill, tgkill, rt_sigqueueinfo and rt_tgsigqueueinfo
//    aimed at anything but the program itself (its pid, kill(0, ...) and its
//    own process group: it leads its own session), every pidfd_send_signal,
//    fcntl F_SETOWN naming another owner than those, or 0, and F_SETOWN_EX,
//    FIOSETOWN and SIOCSPGRP (their owner lies behind a pointer) fail with
//    EPERM.
//
// Everything is prepared in the caller (a ruleset descriptor, filters in BPF
// form); the child only installs it with raw system calls before exec.

#include <linux/filter.h>
#include <sys/types.h>

#include <cstddef>
#include <vector>

#include "base/unique_fd.h"

namespace platform {

struct host;

// What the child installs: plain data that it only reads.
struct containment_install {
  int landlock_ruleset = -1;   // -1: the kernel has no Landlock
  sock_fprog filter{};         // seccomp; compares targets with the program's pid, see aim_at
  sock_fprog exec_filter{};    // a second seccomp filter, len 0 for none (see guard_memory)
  bool guards_writes = false;  // the ruleset allows writes beneath given places only
};

class containment {
 public:
  containment() = default;
  containment(const containment&) = delete;
  containment& operator=(const containment&) = delete;

  // Prepares the containment of one program, with what the host `on`
  // offers (host.h: Landlock, and whether it scopes signals). Returns 0, or the errno of the
  // step that failed (a start failure: never a silently weaker run).
  // `children_allowed`: further processes may come, whose pids no filter can
  // know, so signals are then left to Landlock alone.
  // `boxed`: the program runs in a pid namespace of its own (box.h), where
  // nothing outside can be named, so signals need no check of the filter.
  int prepare(const host& on, bool children_allowed, bool boxed = false);

  // For a run under a memory limit, before prepare: the program may not
  // write files in procfs (/proc/<pid>/clear_refs would reset its peak
  // memory) nor in a cgroup file system (its memory group's limit), nor make or remove a
  // directory there (a group), and a second filter stops every
  // execve at its entry for the tracer (exec_filter.h), so that an image's peak is read before an
  // exec replaces it.
  void guard_memory() noexcept;

  // Before prepare: whether the program runs in a root of its box's own
  // (box_root.h), whose init names the places it may write (box_setup's
  // `writable`). The rules for the caller's entries of / would name none of
  // them, and cost a few calls for each.
  void writes_named_by_box(bool named) noexcept { writes_named_by_box_ = named; }

  // Writes the program's pid into the filter. Called by the starter
  // while the new process is stopped, before it installs anything.
  void aim_at(pid_t program) noexcept;

  const containment_install& install() const { return install_; }

 private:
  bool guard_memory_ = false;
  bool writes_named_by_box_ = false;
  base::unique_fd ruleset_;
  std::vector<sock_filter> filter_;
  std::vector<std::size_t> pid_places_;        // where aim_at writes the pid
  std::vector<std::size_t> minus_pid_places_;  // and where minus the pid
  containment_install install_;
};

// The Landlock ABI of the running kernel; 0 without Landlock.
int landlock_abi();

}  // namespace platform
