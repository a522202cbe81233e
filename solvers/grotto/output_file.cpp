/*
 * Pushes the buffer to the descriptor with system calls, resuming after short or interrupted
 * writes, and keeps the first errno in error_, which blocks later writes and makes close() return
 * false.
 */
#include "output_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

OutputFile::~OutputFile() {
  if (fd_ >= 0) ::close(fd_);
}

bool OutputFile::create(const char* path) {
  fd_ = ::open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  return fd_ >= 0;
}

bool OutputFile::flush_to(const char* end) {
  const char* next = buffer_;
  while (error_ == 0 && next < end) {
    const ssize_t written = ::write(fd_, next, static_cast<std::size_t>(end - next));
    if (written > 0) {
      next += written;
    } else if (written == 0) {
      error_ = EIO;  // no progress on a non-empty write: give up rather than spin
    } else if (errno != EINTR) {
      error_ = errno;
    }
  }
  return error_ == 0;
}

bool OutputFile::close() {
  const int fd = fd_;
  // Cleared before the call, so the destructor does not close the same descriptor number again.
  fd_ = -1;
  if (::close(fd) != 0 && error_ == 0) error_ = errno;
  return error_ == 0;
}
