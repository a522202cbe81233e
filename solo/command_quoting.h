#pragma once

// The engine takes one command line and splits it into words the way a POSIX
// shell does, without expansion. solo has the words already; this joins them
// so that the split gives them back exactly.

#include <string>
#include <vector>

namespace solo {

// Each word in single quotes, a single quote inside one written as '\''
// (close, an escaped quote, open again), the words separated by spaces. An
// empty word becomes ''. Within single quotes nothing else is special:
// spaces, double quotes, backslashes, "$" and new lines stand for themselves.
std::string quote_command_line(const std::vector<std::string>& words);

}  // namespace solo
