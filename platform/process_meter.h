#pragma once

// Measuring a running (or stopped, or zombie) process: its CPU time and its
// resident set.

#include <sys/types.h>
#include <time.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/unique_fd.h"

namespace platform {

// A byte count that does not fit 32 bits saturates at 4294967295: a wrapped
// size would let a 4.1 GiB program pass a 256 MiB limit.
std::uint32_t saturated_bytes(std::uint64_t bytes);

// The kernel's id of one of a process's CPU clocks, as clock_getcpuclockid
// makes it but without the C library's extra call that checks the process:
// the pid's complement shifted by three, and the clock's kind. A process
// that is gone makes a reading fail; a pid is read only while its process
// is not reaped, so it is never someone else's.
enum class cpu_clock_kind : unsigned {
  sampled_total = 0,  // user plus kernel, sampled at each tick
  sampled_user = 1,   // user, sampled at each tick
  exact = 2,          // the scheduler's exact total
};
clockid_t process_cpu_clock(pid_t pid, cpu_clock_kind kind = cpu_clock_kind::exact);

struct memory_usage {
  std::uint32_t resident = 0;       // VmRSS, bytes
  std::uint32_t peak_resident = 0;  // VmHWM, bytes
  std::uint32_t page_tables = 0;    // VmPTE, bytes (0 where the kernel does not show it)
  std::uint32_t shared = 0;         // RssShmem, bytes: the shared memory of the resident set
};

// VmRSS, VmHWM and VmPTE of a /proc status text; nothing when the first two
// are absent (the thread whose status it is has no memory of its own any more).
std::optional<memory_usage> parse_memory_usage(std::string_view status);

class process_meter {
 public:
  // Opens the process's status file once; later reads re-read it in place.
  explicit process_meter(pid_t pid);

  // CPU time of all the process's threads (its own, never its children's),
  // kernel plus user, in nanoseconds. Reads on a stopped tracee and on a
  // zombie; fails once it is reaped. The kernel sums over the live threads.
  std::optional<std::int64_t> cpu_time_ns() const;
  // The kernel's samples of the same threads' time at its scheduler tick, in
  // nanoseconds: in user mode, and in user plus kernel mode. Coarse (a tick
  // is 1 to 10 ms), so good for the share of user time, not as a time.
  struct cpu_samples {
    std::int64_t user_ns = 0;
    std::int64_t total_ns = 0;
  };
  std::optional<cpu_samples> sampled_cpu_times() const;
  // Why the process has no CPU clock (an errno value); 0 when it has one.
  int cpu_clock_error() const { return cpu_clock_error_; }

  // The resident set, its peak and the page tables. When the first thread has exited while
  // others run, its status no longer shows them: then the status of the
  // thread last given to memory_of_thread is read instead.
  std::optional<memory_usage> memory();
  // The same through the status of `tid`, a live thread of the process.
  std::optional<memory_usage> memory_of_thread(pid_t tid);
  // The errno of the latest failure to open or read a status; 0 if none.
  int memory_error() const { return memory_error_; }
  // The status file's path, for a text that tells why it cannot be read.
  std::string status_path() const;

 private:
  std::optional<memory_usage> read(int fd);

  pid_t pid_;
  clockid_t cpu_clock_{};
  int cpu_clock_error_ = 0;
  base::unique_fd status_;
  pid_t thread_ = 0;  // whose task status thread_status_ is
  base::unique_fd thread_status_;
  int memory_error_ = 0;
  std::string buffer_;
};

}  // namespace platform
