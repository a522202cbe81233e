#pragma once

// Reading the kernel's small text files (/proc, cgroup control files): whole,
// by path, or again and again in place through a descriptor kept open.

#include <optional>
#include <string>
#include <string_view>

namespace platform {

// The whole of the file at `path`; nothing when it cannot be opened or read
// (errno then tells why).
std::optional<std::string> read_file(const std::string& path);

// The whole of the open file `fd`, read again from its start into `buffer`,
// which grows as the text needs; the text lies in `buffer` until the next
// call. Nothing when it cannot be read (errno then tells why).
std::optional<std::string_view> reread_file(int fd, std::string& buffer);

}  // namespace platform
