#pragma once

// Measuring a running (or stopped, or zombie) process: its CPU time and its
// resident set.

#include <sys/types.h>
#include <time.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/unique_fd.h"

namespace platform {

// A byte count that does not fit 32 bits saturates at 4294967295: a wrapped
// size would let a 4.1 GiB program pass a 256 MiB limit.
std::uint32_t saturated_bytes(std::uint64_t bytes);

struct memory_usage {
  std::uint32_t resident = 0;       // VmRSS, bytes
  std::uint32_t peak_resident = 0;  // VmHWM, bytes
};

// VmRSS and VmHWM of a /proc status text; nothing when the lines are absent
// (the thread whose status it is has no memory of its own any more).
std::optional<memory_usage> parse_memory_usage(std::string_view status);

class process_meter {
 public:
  // Opens the process's status file once; later reads re-read it in place.
  explicit process_meter(pid_t pid);

  // CPU time of all the process's threads, kernel plus user, in nanoseconds.
  // Reads on a stopped tracee and on a zombie; fails once it is reaped.
  std::optional<std::int64_t> cpu_time_ns() const;

  // The resident set. When the first thread has exited while others run, its
  // status no longer shows it: then `other_thread` (a live thread of the
  // process, 0 for none) is asked instead.
  std::optional<memory_usage> memory(pid_t other_thread);

 private:
  std::optional<memory_usage> read(int fd);

  pid_t pid_;
  clockid_t cpu_clock_{};
  bool has_cpu_clock_ = false;
  unique_fd status_;
  pid_t thread_ = 0;  // whose task status thread_status_ is
  unique_fd thread_status_;
  std::string buffer_;
};

}  // namespace platform
