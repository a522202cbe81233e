#pragma once

// The program's own root: which paths of the caller's file system the box
// shows, at which paths, read-only or writable, worked out in the caller
// before the clone so that the box's init only carries the steps out (raw
// system calls, box_child.cpp).
//
// The root holds the system read-only (/usr, /etc and the /bin, /sbin, /lib*
// that lie beside it, recreated as the same links where they are links), a
// small /dev (null, zero, full, random, urandom and the fd and standard
// links), the box's own /proc, /tmp and /dev/shm, the working directory
// (writable), the program's file and its directory, every argument that is an
// absolute path of an existing file (that file alone) or directory, and the
// caller's further paths. A path named through links is shown at its real
// path and, unless that path already leads there, at the path as named.

#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "platform/box_child.h"

namespace platform {

struct further_path {
  std::string path;  // absolute, or relative to the working directory
  bool writable = false;
};

struct root_request {
  std::string working_directory;  // absolute, links resolved
  std::string program;            // as executed: absolute, or relative to the working directory
  std::vector<std::string> arguments;  // the program's arguments, without its name
  std::vector<further_path> paths;     // the caller's own additions
  std::string tmpfs_options;           // of the box's /tmp and /dev/shm
  bool foreign_etc = false;  // /etc through an idmapping that owns nothing (a root caller)
};

// A path that cannot be shown, and why.
struct root_failure {
  std::string path;
  int error = 0;
};

class root_plan {
 public:
  // Where the root is built before the init moves into it.
  static constexpr const char* staging = "/tmp";

  // Works the plan out; false with `failure` set where a path the caller
  // named, or the working directory, cannot be shown.
  bool make(const root_request& request, root_failure& failure);

  const std::vector<root_step>& steps() const { return steps_; }
  const std::vector<const char*>& sources() const { return source_pointers_; }
  // The paths inside the box beneath which the program may write (for its
  // Landlock rules), null-terminated.
  const char* const* writable() const { return writable_pointers_.data(); }
  // The path in the box that step `index` makes, for a failure's text.
  std::string target_of(std::size_t index) const;
  // Covers `path` (below a read-only bind) with an empty read-only
  // directory, or with the null device for a file.
  void cover(const std::string& path, bool directory);
  // The step that makes `target` (a path in the box) fails on purpose: for
  // the engine's own tests. False when no step makes it.
  bool fail_at(const std::string& target);

 private:
  enum class origin { made, host, link };
  struct placed {
    std::string target;
    origin from = origin::made;
    bool writable = false;
  };

  const char* keep(std::string text);
  const placed* nearest_around(const std::string& target) const;
  void make_parents(const std::string& target);
  void add(root_step::kind what, const std::string& target, const char* text = nullptr);
  void show(const std::string& target, const std::string& source, bool directory, bool writable,
            bool foreign_owners = false);

  std::deque<std::string> texts_;  // every string the steps point into (stable addresses)
  std::vector<root_step> steps_;
  std::vector<const char*> source_pointers_;
  std::vector<const char*> writable_pointers_;
  std::vector<placed> placed_;
  std::vector<std::string> made_directories_;
};

}  // namespace platform
