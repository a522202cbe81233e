#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

// Owns a descriptor open for reading. A failed open is kept, with its errno, for the
// caller to report when it gets to reading.
class InputFile {
 public:
  InputFile() = default;
  InputFile(const InputFile&) = delete;
  InputFile& operator=(const InputFile&) = delete;
  ~InputFile() {
    if (fd_ >= 0) ::close(fd_);
  }

  void open(const char* path) {
    fd_ = ::open(path, O_RDONLY | O_CLOEXEC);
    error_ = fd_ < 0 ? errno : 0;
  }

  int fd() const { return fd_; }
  int error() const { return error_; }

 private:
  int fd_ = -1;
  int error_ = 0;
};
