#include "solo/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

#include "command/console.h"
#include "solo/interruption.h"

namespace solo {

namespace {

constexpr mode_t created_mode = 0644;
constexpr int written_flags = O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOCTTY;

base::unique_fd open_file(const std::string& path, int flags, std::string& failure) {
  base::unique_fd fd(open_interruptible(path.c_str(), flags, created_mode));
  if (!fd) failure = "cannot open " + path + ": " + std::strerror(errno);
  return fd;
}

bool same_file(int first, int second) {
  struct stat one {};
  struct stat other {};
  return ::fstat(first, &one) == 0 && ::fstat(second, &other) == 0 && one.st_dev == other.st_dev &&
         one.st_ino == other.st_ino;
}

}  // namespace

redirections open_redirections(const options& settings) {
  redirections opened;
  if (settings.input) {
    opened.input = open_file(*settings.input, O_RDONLY | O_CLOEXEC | O_NOCTTY, opened.failure);
    if (!opened.input) return opened;
  }
  if (settings.output) {
    opened.output = open_file(*settings.output, written_flags, opened.failure);
    if (!opened.output) return opened;
  }
  if (settings.error) {
    opened.error = open_file(*settings.error, written_flags, opened.failure);
    if (!opened.error) return opened;
    if (opened.output && same_file(opened.output.get(), opened.error.get())) {
      opened.error.reset(::fcntl(opened.output.get(), F_DUPFD_CLOEXEC, 3));
      if (!opened.error)
        opened.failure = "cannot share " + *settings.error + ": " + std::strerror(errno);
    }
  }
  return opened;
}

meta_file open_meta_file(const std::string& path, std::string& failure) {
  meta_file meta;
  meta.fd = open_file(path, O_WRONLY | O_CREAT | O_CLOEXEC | O_NOCTTY, failure);
  if (!meta.fd) return meta;
  struct stat facts {};
  const bool regular = ::fstat(meta.fd.get(), &facts) == 0 && S_ISREG(facts.st_mode);
  bool shared = false;
  for (int stream = STDIN_FILENO; stream <= STDERR_FILENO; ++stream) {
    if (same_file(meta.fd.get(), stream)) shared = true;
  }
  // The meta file is solo's standard output or error (--meta=/dev/stderr):
  // written through that stream's own open file, at its offset, so that the
  // report written there after it follows it instead of overwriting it.
  for (const int stream : {STDOUT_FILENO, STDERR_FILENO}) {
    if (!same_file(meta.fd.get(), stream)) continue;
    if (base::unique_fd own(::fcntl(stream, F_DUPFD_CLOEXEC, 3)); own) meta.fd = std::move(own);
    break;
  }
  meta.own = regular && !shared;
  if (meta.own) {
    if (::ftruncate(meta.fd.get(), 0) != 0) {
      failure = "cannot empty " + path + ": " + std::strerror(errno);
      meta.fd.reset();
    }
  } else {
    ::fcntl(meta.fd.get(), F_SETFL, O_APPEND);
  }
  return meta;
}

bool cut_back_if_longer(int fd, std::uint64_t limit) {
  struct stat facts {};
  if (::fstat(fd, &facts) != 0 || !S_ISREG(facts.st_mode)) return false;
  if (static_cast<std::uint64_t>(facts.st_size) <= limit) return false;
  // The verdict stands even if the cut fails; the file then keeps its extra byte.
  [[maybe_unused]] const int cut = ::ftruncate(fd, static_cast<off_t>(limit));
  return true;
}

bool write_meta(const meta_file& meta, const std::string& text) {
  if (meta.own &&
      (::ftruncate(meta.fd.get(), 0) != 0 || ::lseek(meta.fd.get(), 0, SEEK_SET) != 0)) {
    return false;
  }
  return command::write_all(meta.fd.get(), text);
}

}  // namespace solo
