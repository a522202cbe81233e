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

#include "platform/unique_fd.h"

namespace platform {
namespace {

// A mountinfo field as the kernel escapes it: space, tab, newline and
// backslash as a backslash and three octal digits.
std::string unescaped(std::string_view field) {
  std::string text;
  text.reserve(field.size());
  for (std::size_t i = 0; i < field.size(); ++i) {
    if (field[i] == '\\' && i + 3 < field.size()) {
      const auto digit = [&](std::size_t at) { return field[at] >= '0' && field[at] <= '7'; };
      if (digit(i + 1) && digit(i + 2) && digit(i + 3)) {
        text += static_cast<char>((field[i + 1] - '0') * 64 + (field[i + 2] - '0') * 8 +
                                  (field[i + 3] - '0'));
        i += 3;
        continue;
      }
    }
    text += field[i];
  }
  return text;
}

std::vector<std::string_view> fields_of(std::string_view line) {
  std::vector<std::string_view> fields;
  std::size_t at = 0;
  while (at < line.size()) {
    const std::size_t end = std::min(line.find(' ', at), line.size());
    if (end > at) fields.push_back(line.substr(at, end - at));
    at = end + 1;
  }
  return fields;
}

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
    const unique_fd file(open(path.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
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

std::string read_whole(const char* path) {
  std::string text;
  const unique_fd file(open(path, O_RDONLY | O_CLOEXEC));
  if (!file) return text;
  char buffer[8192];
  for (;;) {
    const ssize_t length = read(file.get(), buffer, sizeof buffer);
    if (length < 0 && errno == EINTR) continue;
    if (length <= 0) break;
    text.append(buffer, static_cast<std::size_t>(length));
  }
  return text;
}

}  // namespace

std::vector<std::string> guarded_mount_points(std::string_view mountinfo) {
  std::vector<std::string> points;
  std::size_t at = 0;
  while (at < mountinfo.size()) {
    const std::size_t end = std::min(mountinfo.find('\n', at), mountinfo.size());
    const std::vector<std::string_view> fields = fields_of(mountinfo.substr(at, end - at));
    at = end + 1;
    // ID PARENT MAJOR:MINOR ROOT MOUNT-POINT OPTIONS [OPTIONAL...] - TYPE SOURCE OPTIONS
    // The separator comes after the six fixed fields.
    if (fields.size() < 9) continue;
    const auto separator = std::find(fields.begin() + 6, fields.end(), "-");
    if (separator == fields.end() || separator + 1 == fields.end()) continue;
    const std::string_view type = separator[1];
    if (type == "proc" || type == "cgroup" || type == "cgroup2") {
      points.push_back(unescaped(fields[4]));
    }
  }
  return points;
}

int allow_writes_outside_guarded_mounts(int ruleset) {
  std::vector<std::string> excluded = guarded_mount_points(read_whole("/proc/self/mountinfo"));
  // Without a readable mount table (no /proc mounted), the usual place.
  if (excluded.empty()) excluded.push_back("/proc");
  return rule_writer(ruleset, std::move(excluded)).cover("/");
}

}  // namespace platform
