#include "platform/write_rules.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/landlock.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string>

#include "base/unique_fd.h"
#include "platform/file_text.h"
#include "platform/mount_table.h"

namespace platform {
namespace {

// Whether `inner` is `outer` or lies beneath it.
bool is_beneath(std::string_view inner, std::string_view outer) {
  if (inner.substr(0, outer.size()) != outer) return false;
  return inner.size() == outer.size() || outer == "/" || inner[outer.size()] == '/';
}

std::string joined(const std::string& directory, const char* name) {
  std::string path = directory;
  if (path.back() != '/') path += '/';
  path += name;
  return path;
}

class rule_writer {
 public:
  rule_writer(int ruleset, std::vector<std::string> excluded)
      : ruleset_(ruleset), excluded_(std::move(excluded)) {}

  // `type`: the path's d_type from its directory's listing (DT_UNKNOWN: not known).
  int cover(const std::string& path, unsigned char type = DT_DIR) {
    bool holds_excluded = false;
    for (const std::string& point : excluded_) {
      if (point == path) return 0;
      if (is_beneath(point, path)) holds_excluded = true;
    }
    if (!holds_excluded) return allow(path, type);
    DIR* directory = opendir(path.c_str());
    if (directory == nullptr) return 0;
    int error = 0;
    while (const dirent* entry = readdir(directory)) {
      const std::string_view name = entry->d_name;
      if (name == "." || name == "..") continue;
      error = cover(joined(path, entry->d_name), entry->d_type);
      if (error != 0) break;
    }
    closedir(directory);
    return error;
  }

 private:
  // Not followed, a symbolic link is opened as itself: its rule then covers
  // nothing, as no path ends at a link, and its target keeps its own rule (or
  // none, inside a procfs). The mount table says where procfs is, so no
  // further look at the file system is needed (a rule costs three calls).
  // The directory rights only on a directory: the kernel refuses them on
  // anything else.
  int allow(const std::string& path, unsigned char type) {
    const base::unique_fd file(open(path.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
    if (!file) return 0;
    bool directory = type == DT_DIR;
    if (type == DT_UNKNOWN) {
      struct stat status {};
      directory = fstat(file.get(), &status) == 0 && S_ISDIR(status.st_mode);
    }
    landlock_path_beneath_attr rule{};
    rule.allowed_access = directory ? guarded_access : LANDLOCK_ACCESS_FS_WRITE_FILE;
    rule.parent_fd = file.get();
    if (syscall(SYS_landlock_add_rule, ruleset_, LANDLOCK_RULE_PATH_BENEATH, &rule, 0) != 0) {
      return errno;
    }
    return 0;
  }

  int ruleset_;
  std::vector<std::string> excluded_;
};

}  // namespace

std::vector<std::string> guarded_mount_points(std::string_view mountinfo) {
  std::vector<std::string> points;
  for (mount_row& row : mount_rows(mountinfo)) {
    if (row.type == "proc" || row.type == "cgroup" || row.type == "cgroup2") {
      points.push_back(std::move(row.mount_point));
    }
  }
  return points;
}

int allow_writes_outside_guarded_mounts(int ruleset) {
  std::vector<std::string> excluded =
      guarded_mount_points(read_file("/proc/self/mountinfo").value_or(""));
  // Without a readable mount table (no /proc mounted), the usual place.
  if (excluded.empty()) excluded.push_back("/proc");
  return rule_writer(ruleset, std::move(excluded)).cover("/");
}

}  // namespace platform
