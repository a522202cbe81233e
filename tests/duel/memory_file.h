#pragma once

#include <sys/mman.h>
#include <unistd.h>

#include <string_view>

// An anonymous in-memory file holding `bytes`, read from its start; closed on destruction.
class MemoryFile {
 public:
  explicit MemoryFile(std::string_view bytes) : fd_(::memfd_create("duel-input", MFD_CLOEXEC)) {
    if (fd_ >= 0 && !bytes.empty()) {
      ok_ = ::pwrite(fd_, bytes.data(), bytes.size(), 0) == static_cast<ssize_t>(bytes.size());
    }
  }
  MemoryFile(const MemoryFile&) = delete;
  MemoryFile& operator=(const MemoryFile&) = delete;
  ~MemoryFile() {
    if (fd_ >= 0) ::close(fd_);
  }
  int fd() const { return fd_; }
  bool ok() const { return fd_ >= 0 && ok_; }

 private:
  int fd_;
  bool ok_ = true;
};
