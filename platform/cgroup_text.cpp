#include "platform/cgroup_text.h"

#include <charconv>
#include <cstdio>
#include <utility>
#include <vector>

#include "platform/mount_table.h"

namespace platform {
namespace {

constexpr std::string_view group_prefix = "invoke-";

std::vector<std::string_view> split(std::string_view text, char separator) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  for (;;) {
    const std::size_t end = text.find(separator, start);
    parts.push_back(text.substr(start, end == std::string_view::npos ? end : end - start));
    if (end == std::string_view::npos) return parts;
    start = end + 1;
  }
}

// Calls `line` with each line of `text`; stops early when it returns true.
template <typename Line>
void for_each_line(std::string_view text, Line line) {
  for (std::string_view rest = text; !rest.empty();) {
    const std::size_t end = rest.find('\n');
    if (line(rest.substr(0, end))) return;
    if (end == std::string_view::npos) return;
    rest.remove_prefix(end + 1);
  }
}

std::optional<std::uint64_t> number(std::string_view text) {
  std::uint64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size() || text.empty()) return std::nullopt;
  return value;
}

}  // namespace

std::optional<cgroup_mount> find_cgroup_mount(std::string_view mountinfo, cgroup_version version) {
  for (mount_row& row : mount_rows(mountinfo)) {
    bool wanted = row.type == "cgroup2";
    if (version == cgroup_version::v1) {
      wanted = false;
      for (std::string_view option : split(row.super_options, ',')) {
        if (row.type == "cgroup" && option == "memory") wanted = true;
      }
    }
    if (wanted) return cgroup_mount{std::move(row.root), std::move(row.mount_point)};
  }
  return std::nullopt;
}

std::optional<std::string> own_cgroup_path(std::string_view proc_cgroup, cgroup_version version) {
  std::optional<std::string> found;
  for_each_line(proc_cgroup, [&](std::string_view line) {
    // hierarchy-id:controller-list:path; the path may itself hold a colon.
    const std::size_t first = line.find(':');
    if (first == std::string_view::npos) return false;
    const std::size_t second = line.find(':', first + 1);
    if (second == std::string_view::npos) return false;
    const std::string_view id = line.substr(0, first);
    const std::string_view controllers = line.substr(first + 1, second - first - 1);
    const std::string_view path = line.substr(second + 1);
    bool wanted = false;
    if (version == cgroup_version::v2) {
      wanted = id == "0" && controllers.empty();
    } else {
      for (std::string_view controller : split(controllers, ',')) {
        if (controller == "memory") wanted = true;
      }
    }
    if (!wanted || path.empty() || path.front() != '/') return false;
    found = std::string(path);
    return true;
  });
  return found;
}

std::optional<std::string> cgroup_directory(const cgroup_mount& mount, std::string_view path) {
  std::string_view root = mount.root;
  while (root.size() > 1 && root.back() == '/') root.remove_suffix(1);
  std::string_view inside = path;
  if (root != "/") {
    if (path.substr(0, root.size()) != root) return std::nullopt;
    if (path.size() > root.size() && path[root.size()] != '/') return std::nullopt;
    inside = path.substr(root.size());
  }
  while (!inside.empty() && inside.back() == '/') inside.remove_suffix(1);
  if (inside.find("/..") != std::string_view::npos) return std::nullopt;
  std::string directory = mount.mount_point;
  while (directory.size() > 1 && directory.back() == '/') directory.pop_back();
  directory += inside;
  return directory;
}

bool lists_word(std::string_view list, std::string_view word) {
  if (word.empty()) return false;
  for (std::size_t at = 0; at < list.size();) {
    const std::size_t start = list.find_first_not_of(" \t\n", at);
    if (start == std::string_view::npos) return false;
    std::size_t end = list.find_first_of(" \t\n", start);
    if (end == std::string_view::npos) end = list.size();
    if (list.substr(start, end - start) == word) return true;
    at = end;
  }
  return false;
}

bool lists_only_process(std::string_view procs, pid_t pid) {
  const std::string own = std::to_string(pid);
  bool listed = false;
  for_each_line(procs, [&](std::string_view line) {
    if (line.empty()) return false;
    if (line != own) {
      listed = false;
      return true;
    }
    listed = true;
    return false;
  });
  return listed;
}

std::optional<std::uint64_t> keyed_value(std::string_view text, std::string_view key) {
  std::optional<std::uint64_t> found;
  for_each_line(text, [&](std::string_view line) {
    if (line.size() <= key.size() || line.substr(0, key.size()) != key || line[key.size()] != ' ') {
      return false;
    }
    found = number(line.substr(key.size() + 1));
    return true;
  });
  return found;
}

std::uint64_t own_memory(std::uint64_t usage, std::string_view stat, cgroup_version version) {
  const bool v1 = version == cgroup_version::v1;
  const std::uint64_t cache = keyed_value(stat, v1 ? "total_cache" : "file").value_or(0);
  const std::uint64_t shared = keyed_value(stat, v1 ? "total_shmem" : "shmem").value_or(0);
  const std::uint64_t reclaimable = cache > shared ? cache - shared : 0;
  return usage > reclaimable ? usage - reclaimable : 0;
}

std::optional<std::uint64_t> oom_kills(std::string_view text) {
  return keyed_value(text, "oom_kill");
}

std::optional<std::uint64_t> process_start_time(std::string_view stat) {
  // The command name in parentheses may hold anything, spaces and ')' too.
  const std::size_t name_end = stat.rfind(')');
  if (name_end == std::string_view::npos) return std::nullopt;
  // Field 3 (the state) follows; the start time is field 22.
  const std::vector<std::string_view> fields = split(stat.substr(name_end + 2), ' ');
  constexpr std::size_t start_time_index = 22 - 3;
  if (fields.size() <= start_time_index) return std::nullopt;
  return number(fields[start_time_index]);
}

std::string run_group_name(group_owner owner, std::uint64_t serial, std::uint64_t unpredictable) {
  char hex[17];
  std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(unpredictable));
  return std::string(group_prefix) + std::to_string(owner.pid) + "-" +
         std::to_string(owner.start_time) + "-" + std::to_string(serial) + "-" + hex;
}

std::optional<group_owner> owner_of_group(std::string_view name) {
  if (name.substr(0, group_prefix.size()) != group_prefix) return std::nullopt;
  const std::vector<std::string_view> parts = split(name.substr(group_prefix.size()), '-');
  // Without the unpredictable part: a group of an earlier version.
  if (parts.size() != 3 && parts.size() != 4) return std::nullopt;
  if (!number(parts[2])) return std::nullopt;
  if (parts.size() == 4 &&
      (parts[3].size() != 16 ||
       parts[3].find_first_not_of("0123456789abcdef") != std::string_view::npos)) {
    return std::nullopt;
  }
  const auto pid = number(parts[0]);
  const auto start_time = number(parts[1]);
  if (!pid || !start_time || *pid == 0 || *pid > 0x7fffffff) return std::nullopt;
  return group_owner{static_cast<pid_t>(*pid), *start_time};
}

}  // namespace platform
