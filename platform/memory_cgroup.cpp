#include "platform/memory_cgroup.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/file_text.h"
#include "platform/host.h"

namespace platform {
namespace {

// Serial 0 names the leaf a v2 caller may move into (see v2_site).
std::atomic<std::uint64_t> next_serial{1};
// This process's groups that exist now (made, not yet being removed).
std::atomic<long> own_groups{0};

// Writes `text` to the control file `name` of the group open as
// `directory`, in one write, as the kernel wants it; an errno on failure.
int write_control(int directory, const char* name, const std::string& text) {
  const base::unique_fd file(openat(directory, name, O_WRONLY | O_CLOEXEC));
  if (!file) return errno;
  for (;;) {
    const ssize_t written = ::write(file.get(), text.data(), text.size());
    if (written < 0 && errno == EINTR) continue;
    if (written < 0) return errno;
    return static_cast<std::size_t>(written) == text.size() ? 0 : EIO;
  }
}

// Writes `text` to the control file at `path` in the same way.
int write_file(const std::string& path, const std::string& text) {
  return write_control(AT_FDCWD, path.c_str(), text);
}

bool writable(const std::string& path) { return access(path.c_str(), W_OK) == 0; }

// This process as the owner of its groups. Asked anew after a fork: a child
// of the caller that runs programs names its groups after itself.
group_owner self() {
  static std::atomic<pid_t> known_pid{0};
  static std::atomic<std::uint64_t> known_start_time{0};
  const pid_t pid = getpid();
  if (known_pid.load() == pid) return {pid, known_start_time.load()};
  const auto stat = read_file("/proc/self/stat");
  const std::uint64_t start_time = stat ? process_start_time(*stat).value_or(0) : 0;
  known_start_time.store(start_time);
  known_pid.store(pid);
  return {pid, start_time};
}

// A part of a group's name that no program can know before the group is
// made: it sees its own group's name, and would otherwise take the next.
std::uint64_t unpredictable() {
  std::uint64_t value = 0;
  if (getrandom(&value, sizeof value, GRND_NONBLOCK) == static_cast<ssize_t>(sizeof value)) {
    return value;
  }
  // Only before the kernel's pool is ready, early at boot: the clock's
  // nanoseconds, which a program cannot read at the moment of the name.
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<std::uint64_t>(now.tv_nsec) * 0x9e3779b97f4a7c15ull ^
         static_cast<std::uint64_t>(now.tv_sec);
}

// Makes a new group in `site` named after this process, `serial` and an
// unpredictable part; a name that is taken already (by anyone) gets a new
// unpredictable part. False with errno set when none could be made;
// `directory` is the latest path tried.
bool make_group_directory(const std::string& site, std::uint64_t serial, std::string& directory) {
  constexpr int attempts = 8;
  for (int attempt = 0; attempt < attempts; ++attempt) {
    directory = site + "/" + run_group_name(self(), serial, unpredictable());
    if (mkdir(directory.c_str(), 0755) == 0) return true;
    if (errno != EEXIST) return false;
  }
  return false;
}

// v2: the caller's own group, so that a run's group stays inside every limit
// and every count that the caller is under (an outer judge's among them).
// Its children must get the memory controller, which the kernel allows only
// in a group that holds no process itself: when the group holds the caller's
// process alone, that process moves into a leaf of its own first (named as a
// run's group with serial 0, so that a later run removes it once the caller
// is gone). Nothing is moved when anything else is in the group.
std::optional<cgroup_site> v2_site(std::string_view mountinfo, std::string_view own) {
  const auto mount = find_cgroup_mount(mountinfo, cgroup_version::v2);
  const auto path = own_cgroup_path(own, cgroup_version::v2);
  if (!mount || !path) return std::nullopt;
  const auto found = cgroup_directory(*mount, *path);
  if (!found) return std::nullopt;
  const std::string& group = *found;
  const auto available = read_file(group + "/cgroup.controllers");
  if (!available || !lists_word(*available, "memory")) return std::nullopt;
  const std::string enable = group + "/cgroup.subtree_control";
  if (!writable(group) || !writable(group + "/cgroup.procs") || !writable(enable)) {
    return std::nullopt;
  }
  const auto enabled = read_file(enable);
  if (enabled && lists_word(*enabled, "memory")) return cgroup_site{cgroup_version::v2, group};
  if (write_file(enable, "+memory") == 0) return cgroup_site{cgroup_version::v2, group};
  const pid_t pid = getpid();
  const auto members = read_file(group + "/cgroup.procs");
  if (!members || !lists_only_process(*members, pid)) return std::nullopt;
  std::string leaf;
  if (!make_group_directory(group, 0, leaf)) return std::nullopt;
  if (write_file(leaf + "/cgroup.procs", std::to_string(pid)) != 0) {
    rmdir(leaf.c_str());
    return std::nullopt;
  }
  if (write_file(enable, "+memory") != 0) {
    // Back where it was: no group, and the caller as it was.
    write_file(group + "/cgroup.procs", std::to_string(pid));
    rmdir(leaf.c_str());
    return std::nullopt;
  }
  ++own_groups;  // the leaf, which holds the caller while it lives
  return cgroup_site{cgroup_version::v2, group};
}

std::optional<cgroup_site> v1_site(std::string_view mountinfo, std::string_view own) {
  const auto mount = find_cgroup_mount(mountinfo, cgroup_version::v1);
  const auto path = own_cgroup_path(own, cgroup_version::v1);
  if (!mount || !path) return std::nullopt;
  const auto directory = cgroup_directory(*mount, *path);
  if (!directory || !writable(*directory)) return std::nullopt;
  if (access((*directory + "/memory.limit_in_bytes").c_str(), F_OK) != 0) return std::nullopt;
  return cgroup_site{cgroup_version::v1, *directory};
}

std::optional<cgroup_site> find_site() {
  const auto mountinfo = read_file("/proc/self/mountinfo");
  const auto own = read_file("/proc/self/cgroup");
  if (!mountinfo || !own) return std::nullopt;
  if (auto site = v2_site(*mountinfo, *own)) return site;
  return v1_site(*mountinfo, *own);
}

bool is_alive(const group_owner& owner) {
  const auto stat = read_file("/proc/" + std::to_string(owner.pid) + "/stat");
  return stat && process_start_time(*stat) == owner.start_time;
}

// The names of the directories in the directory open as `directory`:
// groups that a program made below its own.
std::vector<std::string> subdirectories(int directory) {
  std::vector<std::string> found;
  // fdopendir takes the descriptor it is given: a copy.
  const int copy = fcntl(directory, F_DUPFD_CLOEXEC, 0);
  if (copy < 0) return found;
  DIR* listing = fdopendir(copy);
  if (listing == nullptr) {
    close(copy);
    return found;
  }
  while (const dirent* entry = readdir(listing)) {
    if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0) continue;
    struct stat file {};
    const bool is_directory = entry->d_type == DT_DIR ||
                              (entry->d_type == DT_UNKNOWN &&
                               fstatat(directory, entry->d_name, &file, AT_SYMLINK_NOFOLLOW) == 0 &&
                               S_ISDIR(file.st_mode));
    if (is_directory) found.emplace_back(entry->d_name);
  }
  closedir(listing);
  return found;
}

base::unique_fd open_directory(int parent, const char* name) {
  return base::unique_fd(openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
}

// Calls visit(parent, name) for the directory `top` and for every directory
// below it, each after those below it, where `parent` is the open directory
// that holds `name`. It walks by descriptors, one name at a time, and holds
// two at most: a tree of groups a program built deeper than PATH_MAX (or
// than the descriptors it may hold) is visited whole.
template <typename Visit>
void for_each_bottom_up(const std::string& top, Visit visit) {
  struct level {
    std::string name;
    std::vector<std::string> pending;  // the directories below, not yet visited
  };
  base::unique_fd current = open_directory(AT_FDCWD, top.c_str());
  if (!current) return visit(AT_FDCWD, top);
  std::vector<level> path;
  path.push_back({top, subdirectories(current.get())});
  for (;;) {
    level& here = path.back();
    if (!here.pending.empty()) {
      std::string below = std::move(here.pending.back());
      here.pending.pop_back();
      base::unique_fd down = open_directory(current.get(), below.c_str());
      if (!down) {
        visit(current.get(), below);
        continue;
      }
      std::vector<std::string> further = subdirectories(down.get());
      current = std::move(down);
      path.push_back({std::move(below), std::move(further)});
      continue;
    }
    const std::string name = std::move(here.name);
    path.pop_back();
    if (path.empty()) return visit(AT_FDCWD, name);
    base::unique_fd up = open_directory(current.get(), "..");
    if (!up) return;
    current = std::move(up);
    visit(current.get(), name);
  }
}

// Removes a group and the groups below it; 0 when it is gone, or the errno
// of its own removal.
int remove_tree(const std::string& directory) {
  if (rmdir(directory.c_str()) == 0 || errno == ENOENT) return 0;
  if (errno != EBUSY && errno != ENOTEMPTY) return errno;
  int error = 0;
  for_each_bottom_up(directory, [&](int parent, const std::string& name) {
    error = unlinkat(parent, name.c_str(), AT_REMOVEDIR) == 0 || errno == ENOENT ? 0 : errno;
  });
  return error;  // the last removal tried was the group's own
}

// Kills every process listed in a group and the groups below it: processes
// that only this run can have put there.
void kill_members(const std::string& directory) {
  for_each_bottom_up(directory, [](int parent, const std::string& name) {
    const base::unique_fd procs(
        openat(parent, (name + "/cgroup.procs").c_str(), O_RDONLY | O_CLOEXEC));
    if (!procs) return;
    std::string listed;
    char chunk[4096];
    for (ssize_t got; (got = ::read(procs.get(), chunk, sizeof chunk)) > 0;) {
      listed.append(chunk, static_cast<std::size_t>(got));
    }
    for (std::size_t at = 0; at < listed.size();) {
      std::size_t end = listed.find('\n', at);
      if (end == std::string::npos) end = listed.size();
      const long pid = std::strtol(listed.c_str() + at, nullptr, 10);
      if (pid > 0) kill(static_cast<pid_t>(pid), SIGKILL);
      at = end + 1;
    }
  });
}

void sleep_ns(std::int64_t ns) {
  timespec pause{0, static_cast<long>(ns)};
  while (nanosleep(&pause, &pause) != 0 && errno == EINTR) {
  }
}

}  // namespace

const std::optional<cgroup_site>& memory_cgroup_site() {
  static const std::optional<cgroup_site> site = find_site();
  return site;
}

memory_cgroup::memory_cgroup(cgroup_version version, std::string directory)
    : version_(version),
      directory_(std::move(directory)),
      procs_path_(directory_ + "/cgroup.procs") {
  buffer_.resize(8192);
}

std::unique_ptr<memory_cgroup> memory_cgroup::make(const host& on, std::uint64_t limit,
                                                   cgroup_failure& failure) {
  failure = {};
  if (limit == 0) return nullptr;
  if (!on.groups_where_found) {
    if (!on.group_site) return nullptr;
    return make_in(*on.group_site, limit, failure);
  }
  // Looked for at the first run with a limit, so that a run without one
  // costs nothing here. A caller that runs programs side by side asks for
  // the place itself before it starts any (memory_cgroup_site): a program
  // already in its v2 group would keep it from moving out of the way (see
  // v2_site).
  const std::optional<cgroup_site>& site = memory_cgroup_site();
  if (!site) return nullptr;
  return make_in(*site, limit, failure);
}

std::unique_ptr<memory_cgroup> memory_cgroup::make_in(const cgroup_site& site, std::uint64_t limit,
                                                      cgroup_failure& failure) {
  failure = {};
  // A group directory's link count is 2 plus its subdirectories: a place
  // that holds no group but this process's own has nothing stale to look
  // for, which saves a listing of its control files at every run.
  struct stat place {};
  if (stat(site.directory.c_str(), &place) != 0 ||
      static_cast<long>(place.st_nlink) - 2 > own_groups.load()) {
    remove_stale_groups(site.directory);
  }

  std::string directory;
  if (!make_group_directory(site.directory, next_serial.fetch_add(1), directory)) {
    // Not permitted (any more) is no group; anything else is a failure.
    if (errno == EACCES || errno == EPERM || errno == EROFS) return nullptr;
    failure = {directory, errno};
    return nullptr;
  }
  return set_up(site.version, directory, limit, failure);
}

std::unique_ptr<memory_cgroup> memory_cgroup::set_up(cgroup_version version,
                                                     const std::string& directory,
                                                     std::uint64_t limit, cgroup_failure& failure) {
  failure = {};
  // From here on a failure removes the group again (the destructor).
  ++own_groups;
  auto group = std::make_unique<memory_cgroup>(version, directory);
  const bool v1 = version == cgroup_version::v1;
  // Each control file is opened relative to the group's directory: a path
  // walk through the hierarchy costs more than the write itself.
  const base::unique_fd at(open(directory.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  if (!at) {
    failure = {directory, errno};
    return nullptr;
  }
  const auto open_control = [&](const char* name, base::unique_fd& fd, int flags) {
    fd = base::unique_fd(openat(at.get(), name, flags | O_CLOEXEC));
    if (!fd) failure = {directory + "/" + name, errno};
    return static_cast<bool>(fd);
  };
  if (!open_control(v1 ? "memory.usage_in_bytes" : "memory.current", group->usage_, O_RDONLY) ||
      !open_control("memory.stat", group->stat_, O_RDONLY) ||
      !open_control(v1 ? "memory.oom_control" : "memory.events", group->events_, O_RDONLY) ||
      !open_control("cgroup.procs", group->procs_, O_WRONLY)) {
    return nullptr;
  }
  // A step's file that is absent and not required is a feature the kernel
  // does not have here (no swap accounting, no group kill): left out.
  const auto set = [&](const char* name, const std::string& value, bool required) {
    const int error = write_control(at.get(), name, value);
    if (error == 0) return true;
    if (!required && error == ENOENT && faccessat(at.get(), name, F_OK, 0) != 0) return false;
    failure = {directory + "/" + name, error};
    return false;
  };
  const std::string bytes = std::to_string(limit);
  if (!v1) {
    if (!set("memory.max", bytes, true)) return nullptr;
    if (!set("memory.swap.max", "0", false) && failure.error != 0) return nullptr;
    if (!set("memory.oom.group", "1", false) && failure.error != 0) return nullptr;
    return group;
  }
  // v1: the limit first (a memory+swap limit below it is refused). Without
  // swap accounting (no memsw file) swappiness 0 keeps the group off swap.
  if (!set("memory.limit_in_bytes", bytes, true)) return nullptr;
  if (!set("memory.memsw.limit_in_bytes", bytes, false)) {
    if (failure.error != 0 || (!set("memory.swappiness", "0", false) && failure.error != 0)) {
      return nullptr;
    }
  }
  // v1 charges TCP buffers (and those of other protocols that count their
  // memory: UDP...) to the group only where their own limit is set, and apart
  // from its usage: the same limit bounds them, and each reading adds them
  // (own_memory), so that a program cannot keep its memory in buffers of
  // connections that nobody reads. Unix sockets' buffers are kernel memory,
  // which the usage holds anyway. Without the files (a kernel without them)
  // they go uncounted, as before.
  if (set("memory.kmem.tcp.limit_in_bytes", bytes, false)) {
    if (!open_control("memory.kmem.tcp.usage_in_bytes", group->socket_usage_, O_RDONLY)) {
      return nullptr;
    }
  } else if (failure.error != 0) {
    return nullptr;
  }
  // A new v1 group inherits its parent's oom_kill_disable: the killer must be
  // on, or a program over the limit would hang instead of ending.
  const auto control = reread_file(group->events_.get(), group->buffer_);
  if (!control) {
    failure = {directory + "/memory.oom_control", errno};
    return nullptr;
  }
  if (keyed_value(*control, "oom_kill_disable").value_or(1) != 0 &&
      !set("memory.oom_control", "0", true)) {
    return nullptr;
  }
  return group;
}

memory_cgroup::~memory_cgroup() {
  if (end_watcher_ != nullptr) end_watcher_(*this);
  // Counted out first: a stale-group check meanwhile looks once too often,
  // never once too few.
  --own_groups;
  // The processes are reaped by now, but the kernel may still be taking the
  // last of them out of the group; anything still listed is killed.
  constexpr int attempts = 1000;
  for (int attempt = 0; attempt < attempts; ++attempt) {
    if (remove_tree(directory_) != EBUSY) return;
    if (attempt % 10 == 9) kill_members(directory_);
    sleep_ns(1'000'000);
  }
}

int memory_cgroup::enter(pid_t pid) {
  const std::string text = std::to_string(pid);
  for (;;) {
    const ssize_t written = ::write(procs_.get(), text.data(), text.size());
    if (written < 0 && errno == EINTR) continue;
    return written < 0 ? errno : 0;
  }
}

std::optional<std::uint64_t> memory_cgroup::own_memory() {
  const auto usage_text = reread_file(usage_.get(), buffer_);
  if (!usage_text) return std::nullopt;
  std::uint64_t usage = std::strtoull(std::string(*usage_text).c_str(), nullptr, 10);
  if (socket_usage_) {
    const auto socket_text = reread_file(socket_usage_.get(), buffer_);
    if (!socket_text) return std::nullopt;
    usage += std::strtoull(std::string(*socket_text).c_str(), nullptr, 10);
  }
  const auto stat = reread_file(stat_.get(), buffer_);
  if (!stat) return std::nullopt;
  return platform::own_memory(usage, *stat, version_);
}

std::optional<std::uint64_t> memory_cgroup::peak_usage() {
  const auto text =
      read_file(directory_ +
                (version_ == cgroup_version::v1 ? "/memory.max_usage_in_bytes" : "/memory.peak"));
  if (!text || text->empty()) return std::nullopt;
  return std::strtoull(text->c_str(), nullptr, 10);
}

bool memory_cgroup::out_of_memory_kill(std::int64_t patience_ns) {
  constexpr std::int64_t step_ns = 2'000'000;
  for (std::int64_t waited = 0;; waited += step_ns) {
    const auto events = reread_file(events_.get(), buffer_);
    if (events && oom_kills(*events).value_or(0) > 0) return true;
    if (waited >= patience_ns) return false;
    sleep_ns(step_ns);
  }
}

void remove_stale_groups(const std::string& site) {
  DIR* listing = opendir(site.c_str());
  if (listing == nullptr) return;
  std::vector<std::string> stale;
  while (const dirent* entry = readdir(listing)) {
    if (entry->d_type != DT_DIR) continue;
    const auto owner = owner_of_group(entry->d_name);
    if (!owner) continue;
    const group_owner me = self();
    const bool mine = owner->pid == me.pid && owner->start_time == me.start_time;
    if (!mine && !is_alive(*owner)) stale.push_back(site + "/" + entry->d_name);
  }
  closedir(listing);
  for (const std::string& directory : stale) remove_tree(directory);
}

}  // namespace platform
