#include "platform/root_secrets.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/magic.h>
#include <sched.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/utsname.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <mutex>
#include <string>

#include "base/unique_fd.h"
#include "platform/box_child.h"
#include "platform/raw_syscall.h"

namespace platform {
namespace {

bool write_text(const std::string& path, const std::string& text) {
  const base::unique_fd fd(open(path.c_str(), O_WRONLY | O_CLOEXEC));
  return fd && write(fd.get(), text.data(), text.size()) == static_cast<ssize_t>(text.size());
}

}  // namespace

// A user namespace whose only ids are 65534, made by a child that ends at
// once: its namespace lives on in the descriptor.
int make_foreign_user_namespace() {
  // The child runs on this thread's stack, below this frame, and this
  // thread waits for its end (CLONE_VFORK) before going on.
  alignas(16) char stack[4096];
  const long child = raw::clone(CLONE_NEWUSER | CLONE_VM | CLONE_VFORK | SIGCHLD,
                                stack + sizeof stack, nullptr, leave_at_once, nullptr);
  if (child < 0) return static_cast<int>(child);
  const std::string proc = "/proc/" + std::to_string(child) + "/";
  int fd = -1;
  if (write_text(proc + "uid_map", "65534 65534 1") && write_text(proc + "setgroups", "deny") &&
      write_text(proc + "gid_map", "65534 65534 1")) {
    fd = open((proc + "ns/user").c_str(), O_RDONLY | O_CLOEXEC);
  }
  const int error = errno;
  // Reaped at once: no process of the run's count is spent on it.
  while (waitpid(static_cast<pid_t>(child), nullptr, __WALL) < 0 && errno == EINTR) {
  }
  if (fd < 0) return -error;
  // Above the standard descriptors, which a child sets up over 0, 1, 2.
  if (fd <= 2) {
    const int moved = fcntl(fd, F_DUPFD_CLOEXEC, 3);
    close(fd);
    fd = moved;
  }
  return fd;
}

namespace {

bool at_least(int major, int minor) {
  utsname name{};
  if (uname(&name) != 0) return false;
  int found_major = 0, found_minor = 0;
  if (std::sscanf(name.release, "%d.%d", &found_major, &found_minor) != 2) return false;
  return found_major > major || (found_major == major && found_minor >= minor);
}

void scan(int directory, const std::string& path, std::vector<secret_entry>& found) {
  DIR* listing = fdopendir(directory);
  if (listing == nullptr) {
    close(directory);
    return;
  }
  while (const dirent* entry = readdir(listing)) {
    const std::string name = entry->d_name;
    if (name == "." || name == "..") continue;
    struct stat status {};
    if (fstatat(dirfd(listing), entry->d_name, &status, AT_SYMLINK_NOFOLLOW) != 0) continue;
    if (S_ISLNK(status.st_mode)) continue;
    const bool is_directory = S_ISDIR(status.st_mode);
    const bool closed =
        (status.st_mode & S_IROTH) == 0 || (is_directory && (status.st_mode & S_IXOTH) == 0);
    if (closed) {
      if (is_directory || S_ISREG(status.st_mode))
        found.push_back({path + "/" + name, is_directory});
      continue;
    }
    if (!is_directory) continue;
    const int below = openat(dirfd(listing), entry->d_name, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (below >= 0) scan(below, path + "/" + name, found);
  }
  closedir(listing);
}

}  // namespace

bool can_idmap(const std::string& path) {
  struct statfs figures {};
  if (statfs(path.c_str(), &figures) != 0) return false;
  switch (static_cast<unsigned long>(figures.f_type)) {
    case EXT4_SUPER_MAGIC:  // also ext2 and ext3
    case XFS_SUPER_MAGIC:
    case BTRFS_SUPER_MAGIC:
    case F2FS_SUPER_MAGIC:
      return at_least(5, 12);
    case TMPFS_MAGIC:
      return at_least(6, 3);
    default:
      return false;
  }
}

const std::vector<secret_entry>& etc_secrets() {
  static std::once_flag once;
  static std::vector<secret_entry> found;
  std::call_once(once, [] {
    const int etc = open("/etc", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (etc >= 0) scan(etc, "/etc", found);
  });
  return found;
}

}  // namespace platform
