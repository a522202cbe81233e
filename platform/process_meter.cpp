/*
 * Measures a process through its /proc status text for memory and through clock ids computed from
 * its pid for CPU time. The constructor opens the status file and checks the clock once; later
 * readings reuse that descriptor, the clock id and one buffer. Failures to open or read a status
 * are kept in memory_error_, and a failed clock check in cpu_clock_error_.
 */
#include "platform/process_meter.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdint>
#include <limits>

#include "platform/file_text.h"

namespace platform {
namespace {

// The number of kB on the line that starts with `key`, if there is one.
std::optional<std::uint64_t> kib_value(std::string_view text, std::string_view key) {
  // A match counts only at the start of a line: the same text inside another line's value, such as
  // a process name, is passed over.
  std::size_t at = 0;
  for (;;) {
    at = text.find(key, at);
    if (at == std::string_view::npos) return std::nullopt;
    if (at == 0 || text[at - 1] == '\n') break;
    at += key.size();
  }
  std::size_t digits = text.find_first_not_of(" \t", at + key.size());
  if (digits == std::string_view::npos) return std::nullopt;
  std::uint64_t value = 0;
  // Parsing stops at the first character that is no digit, so the unit after the number is
  // ignored; a missing number or one beyond 64 bits gives nothing.
  const auto [end, error] = std::from_chars(text.data() + digits, text.data() + text.size(), value);
  if (error != std::errc()) return std::nullopt;
  return value;
}

base::unique_fd open_status(const std::string& path) {
  return base::unique_fd(open(path.c_str(), O_RDONLY | O_CLOEXEC));
}

}  // namespace

std::uint32_t saturated_bytes(std::uint64_t bytes) {
  constexpr std::uint64_t most = std::numeric_limits<std::uint32_t>::max();
  return static_cast<std::uint32_t>(bytes > most ? most : bytes);
}

// The resident size and its peak must both be present, otherwise there is no reading; the page
// table and shared memory lines count as 0 when absent.
std::optional<memory_usage> parse_memory_usage(std::string_view status) {
  const auto resident = kib_value(status, "VmRSS:");
  const auto peak = kib_value(status, "VmHWM:");
  if (!resident || !peak) return std::nullopt;
  // Saturate the kB first: multiplying a huge value by 1024 could wrap 64 bits.
  constexpr std::uint64_t most_kib = std::numeric_limits<std::uint64_t>::max() / 1024;
  const auto bytes = [](std::uint64_t kib) {
    return saturated_bytes(kib > most_kib ? most_kib * 1024 : kib * 1024);
  };
  return memory_usage{bytes(*resident), bytes(*peak),
                      bytes(kib_value(status, "VmPTE:").value_or(0)),
                      bytes(kib_value(status, "RssShmem:").value_or(0))};
}

clockid_t process_cpu_clock(pid_t pid, cpu_clock_kind kind) {
  // The inverted pid sits above the low three bits, which hold the kind: pid 100 gives -101 * 8 =
  // -808, combined with the kind. The shift is done unsigned because the inverted pid is negative
  // as a signed number.
  return static_cast<clockid_t>((~static_cast<unsigned>(pid) << 3) | static_cast<unsigned>(kind));
}

process_meter::process_meter(pid_t pid) : pid_(pid), status_(open_status(status_path())) {
  if (!status_) memory_error_ = errno;
  // Checked once here, as clock_getcpuclockid checks it (a process that is
  // gone: ESRCH).
  cpu_clock_ = process_cpu_clock(pid);
  timespec resolution{};
  if (clock_getres(cpu_clock_, &resolution) != 0)
    cpu_clock_error_ = errno == EINVAL ? ESRCH : errno;
  buffer_.resize(4096);
}

std::string process_meter::status_path() const {
  return "/proc/" + std::to_string(pid_) + "/status";
}

std::optional<std::int64_t> process_meter::cpu_time_ns() const {
  timespec used;
  if (cpu_clock_error_ != 0 || clock_gettime(cpu_clock_, &used) != 0) return std::nullopt;
  return static_cast<std::int64_t>(used.tv_sec) * 1'000'000'000 + used.tv_nsec;
}

namespace {

std::optional<std::int64_t> read_clock(clockid_t clock) {
  timespec value;
  if (clock_gettime(clock, &value) != 0) return std::nullopt;
  return static_cast<std::int64_t>(value.tv_sec) * 1'000'000'000 + value.tv_nsec;
}

}  // namespace

std::optional<process_meter::cpu_samples> process_meter::sampled_cpu_times() const {
  // Two separate calls, so the pair is not of one instant: a running process may gain time between
  // them.
  const auto total = read_clock(process_cpu_clock(pid_, cpu_clock_kind::sampled_total));
  const auto user_only = read_clock(process_cpu_clock(pid_, cpu_clock_kind::sampled_user));
  if (!total || !user_only) return std::nullopt;
  return cpu_samples{*user_only, *total};
}

// memory_error_ changes here only when the read itself fails; a negative descriptor or a text
// without the needed lines gives nothing and leaves it alone.
std::optional<memory_usage> process_meter::read(int fd) {
  if (fd < 0) return std::nullopt;
  // A status may be longer than the buffer (a long list of groups): it grows.
  const auto status = reread_file(fd, buffer_);
  if (!status) {
    memory_error_ = errno;
    return std::nullopt;
  }
  return parse_memory_usage(*status);
}

// The process's own status has no memory lines once its main thread has exited, even while other
// threads run on; the thread status last opened by memory_of_thread() then serves instead.
std::optional<memory_usage> process_meter::memory() {
  if (auto usage = read(status_.get())) return usage;
  return read(thread_status_.get());
}

std::optional<memory_usage> process_meter::memory_of_thread(pid_t tid) {
  // The descriptor is kept while the same thread is asked for, and opened again for another thread
  // or after a failed open.
  if (tid != thread_ || !thread_status_) {
    thread_ = tid;
    thread_status_ =
        open_status("/proc/" + std::to_string(pid_) + "/task/" + std::to_string(tid) + "/status");
    if (!thread_status_) memory_error_ = errno;
  }
  return read(thread_status_.get());
}

}  // namespace platform
