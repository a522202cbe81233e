#pragma once

// What keeps a root caller's program, uid 0 without capabilities, from what
// only root may read under /etc (/etc/shadow, the host's keys): uid 0 still
// owns root's files, and an owner reads its 0600 files with no capability.
// Where /etc's file system can be idmapped, the box shows /etc through a user
// namespace that maps no account of the host's (one for each box): every
// file there is then owned by nobody the program is, and only what "others"
// may read stays readable, for the cost of a user namespace and one mount.
// Chosen over running the program as another account of the host through a
// user namespace of its own, which would change who may write the working
// directory and who owns the files it makes there. Elsewhere, whatever
// "others" may not read under /etc is covered, found by a scan (a few
// milliseconds on a Debian system; once per process).

#include <sys/types.h>

#include <string>
#include <vector>

namespace platform {

// A user namespace for the idmapping, made anew for each box and held by
// it only until its init has set it up (a descriptor kept between runs
// would take a slot from a caller under a tight limit of descriptors at
// every later start); or -errno.
int make_foreign_user_namespace();

// Whether the file system of `path` can be idmapped by this kernel.
bool can_idmap(const std::string& path);

// The entries under /etc that "others" may not read (or, for a directory,
// search), without what lies below them; scanned once per process.
struct secret_entry {
  std::string path;
  bool directory = false;
};
const std::vector<secret_entry>& etc_secrets();

}  // namespace platform
