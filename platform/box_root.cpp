#include "platform/box_root.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>

namespace platform {
namespace {

// What the plan is asked to show, before the plan places it.
struct wanted {
  std::string target;  // the path in the box
  std::string source;  // the host's path, for a bind
  root_step::kind what = root_step::kind::bind;
  bool directory = true;  // a bind of a directory (else of a file)
  bool writable = false;
  bool explicit_ = false;  // the caller's own (the working directory, a further path)
  bool foreign_owners = false;
  std::string text;  // a link's text, a tmpfs's options
};

// Specials (the root's own) first at one path, then the writable.
int rank(const wanted& entry) {
  if (entry.what != root_step::kind::bind) return 0;
  return entry.writable ? 1 : 2;
}

bool is_within(const std::string& path, const std::string& directory) {
  if (directory == "/") return true;
  return path == directory ||
         (path.size() > directory.size() && path.compare(0, directory.size(), directory) == 0 &&
          path[directory.size()] == '/');
}

// `path` made absolute against `base` and cleared of ".", ".." and doubled
// slashes, without following a link: the path as the caller named it.
std::string lexical(const std::string& path, const std::string& base) {
  const std::string whole = path.empty() || path[0] != '/' ? base + "/" + path : path;
  std::vector<std::string> parts;
  std::size_t at = 0;
  while (at <= whole.size()) {
    std::size_t slash = whole.find('/', at);
    if (slash == std::string::npos) slash = whole.size();
    const std::string part = whole.substr(at, slash - at);
    if (part == "..") {
      if (!parts.empty()) parts.pop_back();
    } else if (!part.empty() && part != ".") {
      parts.push_back(part);
    }
    at = slash + 1;
  }
  std::string result;
  for (const std::string& part : parts) result += "/" + part;
  return result.empty() ? "/" : result;
}

std::string parent_of(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == 0 || slash == std::string::npos ? std::string("/") : path.substr(0, slash);
}

// The real path of an existing object, or empty with errno set.
std::string real_path(const std::string& path) {
  char* resolved = realpath(path.c_str(), nullptr);
  if (resolved == nullptr) return {};
  std::string result = resolved;
  std::free(resolved);
  return result;
}

// Shows `named` (already lexical) at its real path, and at the path as
// named where links lie on the way; false with errno where it does not
// exist. What the caller did not name itself must be a directory or a
// regular file (never a socket, a pipe or a device).
bool want_object(std::vector<wanted>& list, const std::string& named, bool writable,
                 bool explicit_) {
  const std::string real = real_path(named);
  if (real.empty()) return false;
  struct stat status {};
  if (stat(real.c_str(), &status) != 0) return false;
  if (!explicit_ && !S_ISDIR(status.st_mode) && !S_ISREG(status.st_mode)) {
    errno = EINVAL;
    return false;
  }
  wanted entry;
  entry.source = real;
  entry.directory = S_ISDIR(status.st_mode);
  entry.writable = writable;
  entry.explicit_ = explicit_;
  entry.target = real;
  list.push_back(entry);
  if (named != real) {
    entry.target = named;
    list.push_back(entry);
  }
  return true;
}

void want_special(std::vector<wanted>& list, root_step::kind what, const std::string& target,
                  const std::string& text = {}) {
  wanted entry;
  entry.what = what;
  entry.target = target;
  entry.text = text;
  list.push_back(entry);
}

// The system's directories, read-only, and the links among them as links.
void want_system(std::vector<wanted>& list, bool foreign_etc) {
  for (const char* place :
       {"/usr", "/bin", "/sbin", "/lib", "/lib32", "/lib64", "/libx32", "/etc"}) {
    struct stat status {};
    if (lstat(place, &status) != 0) continue;
    if (S_ISLNK(status.st_mode)) {
      char text[PATH_MAX];
      const ssize_t length = readlink(place, text, sizeof text);
      if (length <= 0 || static_cast<std::size_t>(length) >= sizeof text) continue;
      want_special(list, root_step::kind::link, place, std::string(text, length));
    } else if (S_ISDIR(status.st_mode)) {
      wanted entry;
      entry.target = entry.source = place;
      entry.foreign_owners = foreign_etc && std::string(place) == "/etc";
      list.push_back(entry);
    }
  }
}

// A /dev of a few devices (bound from the host's: their mount keeps them
// usable in a user namespace) and the links to the program's descriptors.
void want_devices(std::vector<wanted>& list, const std::string& tmpfs_options) {
  want_special(list, root_step::kind::directory, "/dev");
  for (const char* device : {"null", "zero", "full", "random", "urandom"}) {
    const std::string path = std::string("/dev/") + device;
    struct stat status {};
    if (stat(path.c_str(), &status) != 0 || !S_ISCHR(status.st_mode)) continue;
    wanted entry;
    entry.target = entry.source = path;
    entry.directory = false;
    entry.writable = true;  // as the host's: writing /dev/null must work
    list.push_back(entry);
  }
  want_special(list, root_step::kind::link, "/dev/fd", "/proc/self/fd");
  want_special(list, root_step::kind::link, "/dev/stdin", "/proc/self/fd/0");
  want_special(list, root_step::kind::link, "/dev/stdout", "/proc/self/fd/1");
  want_special(list, root_step::kind::link, "/dev/stderr", "/proc/self/fd/2");
  want_special(list, root_step::kind::tmpfs, "/dev/shm", tmpfs_options);
}

// An argument that the program's root shows: an absolute path of an existing
// object outside the places the box has of its own.
bool shows_argument(const std::string& argument) {
  if (argument.empty() || argument[0] != '/') return false;
  const std::string path = lexical(argument, "/");
  if (path == "/" || path == "/tmp") return false;  // the root, the box's own /tmp
  for (const char* own : {"/proc", "/sys", "/dev"}) {
    if (is_within(path, own)) return false;
  }
  return true;
}

}  // namespace

const char* root_plan::keep(std::string text) {
  texts_.push_back(std::move(text));
  return texts_.back().c_str();
}

const root_plan::placed* root_plan::nearest_around(const std::string& target) const {
  const placed* nearest = nullptr;
  for (const placed& candidate : placed_) {
    if (is_within(target, candidate.target) &&
        (nearest == nullptr || candidate.target.size() >= nearest->target.size())) {
      nearest = &candidate;
    }
  }
  return nearest;
}

void root_plan::add(root_step::kind what, const std::string& target, const char* text) {
  root_step step;
  step.what = what;
  step.target = keep(std::string(staging) + (target == "/" ? "" : target));
  step.text = text;
  steps_.push_back(step);
}

// Every directory of the root's own on the way to `target`, but itself.
void root_plan::make_parents(const std::string& target) {
  for (std::size_t slash = target.find('/', 1); slash != std::string::npos;
       slash = target.find('/', slash + 1)) {
    const std::string directory = target.substr(0, slash);
    if (std::find(made_directories_.begin(), made_directories_.end(), directory) !=
        made_directories_.end()) {
      continue;
    }
    const placed* around = nearest_around(directory);
    if (around != nullptr && around->target == directory) continue;  // a mount of its own
    made_directories_.push_back(directory);
    add(root_step::kind::directory, directory);
  }
}

void root_plan::show(const std::string& target, const std::string& source, bool directory,
                     bool writable, bool foreign_owners) {
  const placed* around = nearest_around(target);
  if (around == nullptr || around->target != target) {
    make_parents(target);
    add(directory ? root_step::kind::directory : root_step::kind::file, target);
    if (directory) made_directories_.push_back(target);
  }
  add(root_step::kind::bind, target);
  root_step& step = steps_.back();
  step.source = static_cast<int>(source_pointers_.size());
  source_pointers_.push_back(keep(source));
  step.read_only = !writable;
  step.foreign_owners = foreign_owners;
  step.copy_early = is_within(source, staging) || is_within(staging, source);
  placed_.push_back({target, origin::host, writable});
  if (writable && directory) writable_pointers_.push_back(keep(target));
}

bool root_plan::make(const root_request& request, root_failure& failure) {
  std::vector<wanted> list;
  want_system(list, request.foreign_etc);
  want_devices(list, request.tmpfs_options);
  want_special(list, root_step::kind::proc, "/proc");
  want_special(list, root_step::kind::tmpfs, "/tmp", request.tmpfs_options);

  // A program started in / gets the root's own, read-only.
  const std::string& base = request.working_directory;
  if (base.empty() || (base != "/" && !want_object(list, base, true, true))) {
    failure = {base.empty() ? std::string(".") : base, base.empty() ? ENOENT : errno};
    return false;
  }
  if (!request.program.empty()) {
    const std::string program = lexical(request.program, base);
    // A missing program is the exec's to report, as without a box.
    if (want_object(list, program, false, false)) {
      want_object(list, parent_of(program), false, false);
      want_object(list, parent_of(real_path(program)), false, false);
    }
  }
  for (const std::string& argument : request.arguments) {
    if (shows_argument(argument)) want_object(list, lexical(argument, "/"), false, false);
  }
  for (const further_path& further : request.paths) {
    const std::string named = lexical(further.path, base);
    if (!want_object(list, named, further.writable, true)) {
      failure = {further.path, errno};
      return false;
    }
  }

  std::stable_sort(list.begin(), list.end(), [](const wanted& a, const wanted& b) {
    return a.target != b.target ? a.target < b.target : rank(a) < rank(b);
  });
  placed_.push_back({"/", origin::made, false});
  for (const wanted& entry : list) {
    const placed* around = nearest_around(entry.target);
    if (entry.what != root_step::kind::bind) {
      // The root's own: only where the root itself, or a tmpfs of the box's,
      // holds the place.
      if (around->from != origin::made) continue;
      if (entry.what == root_step::kind::directory) {
        make_parents(entry.target + "/");
        continue;
      }
      make_parents(entry.target);
      if (entry.what == root_step::kind::tmpfs || entry.what == root_step::kind::proc) {
        add(root_step::kind::directory, entry.target);
        made_directories_.push_back(entry.target);
        add(entry.what, entry.target, entry.text.empty() ? nullptr : keep(entry.text));
        if (entry.what == root_step::kind::tmpfs) {
          placed_.push_back({entry.target, origin::made, true});
          writable_pointers_.push_back(keep(entry.target));
        } else {
          placed_.push_back({entry.target, origin::link, false});  // nothing below it is ours
        }
      } else {
        add(root_step::kind::link, entry.target, keep(entry.text));
        placed_.push_back({entry.target, origin::link, false});
      }
      continue;
    }
    if (around->from == origin::link) continue;  // reached through the link
    if (around->from == origin::host) {
      // The host's tree already shows it, as named too: only a change of
      // writability (a writable path below a read-only one, or the caller's
      // read-only path below a writable one) is a mount of its own.
      if (entry.target != entry.source) continue;
      if (around->target == entry.target || around->writable == entry.writable) continue;
      if (around->writable && !entry.explicit_) continue;
    } else if (around->target == entry.target && around->target != "/" &&
               entry.target != entry.source) {
      continue;
    }
    show(entry.target, entry.source, entry.directory, entry.writable, entry.foreign_owners);
  }
  // The devices' own directory: writing to /dev/null is a write beneath it.
  writable_pointers_.push_back(keep("/dev"));
  writable_pointers_.push_back(nullptr);
  return true;
}

void root_plan::cover(const std::string& path, bool directory) {
  if (directory) {
    add(root_step::kind::tmpfs, path, keep("mode=0555,size=4k"));
    steps_.back().read_only = true;
    return;
  }
  add(root_step::kind::bind, path);
  steps_.back().source = static_cast<int>(source_pointers_.size());
  source_pointers_.push_back(keep("/dev/null"));
  steps_.back().read_only = true;
}

std::string root_plan::target_of(std::size_t index) const {
  if (index >= steps_.size()) return {};
  const std::string target = steps_[index].target;
  const std::string prefix = staging;
  return target.size() > prefix.size() ? target.substr(prefix.size()) : std::string("/");
}

bool root_plan::fail_at(const std::string& target) {
  for (std::size_t i = steps_.size(); i-- > 0;) {
    if (target_of(i) == target) {
      steps_[i].fail = true;
      return true;
    }
  }
  return false;
}

}  // namespace platform
