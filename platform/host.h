#pragma once

// What the running kernel and the caller's situation offer a run's start,
// found once per process: the start (launch.h) reads it from here, never
// from the system, so that a run can be started on a host chosen whole (a
// copy of the one found, with a field changed).

#include <optional>

#include "platform/memory_cgroup.h"

namespace platform {

struct host {
  // The kernel's Landlock ABI; 0 without Landlock.
  int landlock_abi = 0;
  // Landlock scopes signals (ABI 6): no seccomp fallback for them is needed.
  bool signal_scope = false;
  // 0: a box may be made here. Otherwise the error with which the kernel or
  // the account refused a box's namespaces for good (box.h, is_box_refusal):
  // runs go without a box at once, unless the caller requires one.
  int namespace_refusal = 0;
  // /etc's file system can be idmapped, which a root caller's box shows
  // /etc through (box.h).
  bool etc_idmappable = false;
  // Where runs' memory groups are made. With `groups_where_found`, the place
  // memory_cgroup_site() finds, looked for at the first run with a memory
  // limit (finding it may move the caller into a leaf group, which a caller
  // that never limits memory is spared); otherwise `group_site`, and no
  // group at all when that is empty.
  bool groups_where_found = true;
  std::optional<cgroup_site> group_site;
};

// The host as found for this process: the kernel's offers probed at the
// first call, and what its runs learned since (a refusal of the namespaces).
host probed_host();

// A box's clone met a refusal for good (`error`): the runs that follow start
// on a host that says so.
void remember_namespace_refusal(int error);

}  // namespace platform
