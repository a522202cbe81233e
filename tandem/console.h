#pragma once

#include <sys/uio.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <string>
#include <string_view>

namespace tandem {

// Sends the lines of print_line (and so the report) to `descriptor` from now
// on instead of standard output: solo reports on standard error, since its
// program may own standard output. Call it before any thread prints.
void send_lines_to(int descriptor) noexcept;

// Writes `count` pieces to standard output (or where send_lines_to points)
// in as few writes as the system allows, continuing after a short write.
// Write errors are dropped: when standard output is gone there is nobody left
// to tell.
void write_whole(iovec* pieces, std::size_t count) noexcept;

// Writes the parts of one line and a line end to standard output (or where
// send_lines_to points) in a single write where the system allows it, so the
// line is out of the process when this returns. Allocates nothing, so it is
// safe inside invoke's callbacks.
template <typename... Parts>
void print_line(const Parts&... parts) noexcept {
  static constexpr char line_end = '\n';
  std::array<iovec, sizeof...(Parts) + 1> pieces{};
  std::size_t at = 0;
  for (const std::string_view part : {std::string_view(parts)...}) {
    pieces[at++] = {const_cast<char*>(part.data()), part.size()};
  }
  pieces[at] = {const_cast<char*>(&line_end), 1};
  write_whole(pieces.data(), pieces.size());
}

// `text` fit for one line: a line feed becomes the two characters \n and a
// carriage return \r, so that a command that holds one cannot split its
// progress line. Everything else is left as it is.
std::string on_one_line(std::string_view text);

// Serialises the progress lines of the two threads of a run: 0 free, 1 held.
// Taken by test-and-set; a taker that finds it held sleeps 10 ms and tries
// again. Not re-entrant, no timeout, no fairness.
extern std::atomic<std::uint32_t> console_lock;

// Holds console_lock for its lifetime.
class console_guard {
 public:
  console_guard() noexcept;
  ~console_guard();
  console_guard(const console_guard&) = delete;
  console_guard& operator=(const console_guard&) = delete;
};

// print_line under console_lock.
template <typename... Parts>
void print_locked_line(const Parts&... parts) noexcept {
  const console_guard guard;
  print_line(parts...);
}

}  // namespace tandem
