#pragma once

#include <sys/uio.h>

#include <array>
#include <cstddef>
#include <string>
#include <string_view>

namespace command {

// Writes `count` pieces to `fd` in as few writes as the system allows,
// continuing after a short write or an interrupted one. False on an error.
bool write_all(int fd, iovec* pieces, std::size_t count) noexcept;

// Writes all of `text` to `fd`; false on an error.
bool write_all(int fd, std::string_view text) noexcept;

// Sends the lines of print_line (and so the report) to `descriptor` from now
// on instead of standard output, for a command whose program may own standard
// output. Call it before any thread prints.
void send_lines_to(int descriptor) noexcept;

// Where print_line writes: standard output, or where send_lines_to points.
int line_descriptor() noexcept;

// Writes the parts of one line and a line end to standard output (or where
// send_lines_to points) in a single write where the system allows it, so the
// line is out of the process when this returns. Allocates nothing, so it is
// safe inside invoke's callbacks. Write errors are dropped: when the report's
// descriptor is gone there is nobody left to tell.
template <typename... Parts>
void print_line(const Parts&... parts) noexcept {
  static constexpr char line_end = '\n';
  std::array<iovec, sizeof...(Parts) + 1> pieces{};
  std::size_t at = 0;
  for (const std::string_view part : {std::string_view(parts)...}) {
    pieces[at++] = {const_cast<char*>(part.data()), part.size()};
  }
  pieces[at] = {const_cast<char*>(&line_end), 1};
  write_all(line_descriptor(), pieces.data(), pieces.size());
}

// `text` fit for one line: a line feed becomes the two characters \n and a
// carriage return \r, so that a command that holds one cannot split its
// progress line. Everything else is left as it is.
std::string on_one_line(std::string_view text);

}  // namespace command
