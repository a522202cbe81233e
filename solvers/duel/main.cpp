// duel: reads the graph, values and amounts from "war.in" in the working
// directory and writes the verdict of the fight to "war.out", with no line end.
// Takes no arguments, writes nothing to the console and always exits with 0.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <exception>
#include <string_view>

#include "int_reader.h"
#include "war.h"

namespace {

class UniqueFd {
 public:
  explicit UniqueFd(int fd) : fd_(fd) {}
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;
  ~UniqueFd() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const { return fd_; }

 private:
  int fd_;
};

// The size of a regular file, 0 when it is not one or cannot be told.
std::uint64_t file_size(int fd) {
  struct stat info {};
  if (fd < 0 || ::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) return 0;
  return static_cast<std::uint64_t>(info.st_size);
}

// Writes all of `text`; returns 0 or the errno value of the failure. A write that
// returns 0 has written nothing and would do the same again: it fails with EIO
// rather than being retried for ever.
int write_all(int fd, std::string_view text) {
  if (fd < 0) return EBADF;
  while (!text.empty()) {
    const ssize_t wrote = ::write(fd, text.data(), text.size());
    if (wrote < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    if (wrote == 0) return EIO;
    text.remove_prefix(static_cast<std::size_t>(wrote));
  }
  return 0;
}

// Zero at start, and too large for the stack.
duel::WarTables tables;

}  // namespace

int main() {
  // A missing input reads as an empty one. The output is created (or
  // truncated) before anything is read, whatever happens afterwards.
  const UniqueFd input(::open("war.in", O_RDONLY | O_CLOEXEC));
  const UniqueFd output(::open("war.out", O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
  try {
    duel::IntReader reader(input.get());
    // A failed write loses the verdict, and nobody is told: the exit code is 0
    // whatever happens.
    static_cast<void>(
        write_all(output.get(), duel::solve_war(reader, file_size(input.get()), tables)));
  } catch (const std::exception&) {
    // Input too large for the memory at hand: no verdict, but no crash either.
  }
  return 0;
}
