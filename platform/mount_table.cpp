/*
 * Splits mountinfo text into lines, and each line into space-separated fields, before undoing any
 * escape, so a space inside a path cannot shift the fields after it.
 */
#include "platform/mount_table.h"

#include <algorithm>

namespace platform {
namespace {

// One pass from left to right: \040 becomes 0*64 + 4*8 + 0 = 32, a space. The digits are skipped
// and the decoded character is not looked at again, so \134040 yields a backslash followed by a
// plain 040. A backslash without three octal digits after it is kept as it stands.
std::string unescaped(std::string_view field) {
  std::string text;
  text.reserve(field.size());
  for (std::size_t at = 0; at < field.size(); ++at) {
    const auto octal = [&](std::size_t digit) {
      return at + digit < field.size() && field[at + digit] >= '0' && field[at + digit] <= '7';
    };
    if (field[at] == '\\' && octal(1) && octal(2) && octal(3)) {
      text += static_cast<char>((field[at + 1] - '0') * 64 + (field[at + 2] - '0') * 8 +
                                (field[at + 3] - '0'));
      at += 3;
      continue;
    }
    text += field[at];
  }
  return text;
}

std::vector<std::string_view> fields_of(std::string_view line) {
  std::vector<std::string_view> fields;
  std::size_t at = 0;
  while (at < line.size()) {
    const std::size_t end = std::min(line.find(' ', at), line.size());
    if (end > at) fields.push_back(line.substr(at, end - at));
    at = end + 1;
  }
  return fields;
}

}  // namespace

std::vector<mount_row> mount_rows(std::string_view mountinfo) {
  std::vector<mount_row> rows;
  std::size_t at = 0;
  while (at < mountinfo.size()) {
    const std::size_t end = std::min(mountinfo.find('\n', at), mountinfo.size());
    const std::vector<std::string_view> fields = fields_of(mountinfo.substr(at, end - at));
    at = end + 1;
    constexpr std::size_t fixed_fields = 6;
    if (fields.size() < fixed_fields + 2) continue;
    const auto separator = std::find(fields.begin() + fixed_fields, fields.end(), "-");
    if (separator == fields.end() || separator + 1 == fields.end()) continue;
    // Counted from the "-": 1 is the type, 2 the source, 3 the super options, which stay empty
    // when the line ends before them.
    const std::string_view super_options = fields.end() - separator > 3 ? separator[3] : "";
    rows.push_back({unescaped(fields[3]), unescaped(fields[4]), separator[1], super_options});
  }
  return rows;
}

}  // namespace platform
