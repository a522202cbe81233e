#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace platform {

// A command line split into words, or why it could not be.
struct split_words {
  std::vector<std::string> words;
  int error = 0;  // ENOENT: no word at all; EINVAL: a quote is not closed
};

// Splits a command line into words the way a POSIX shell does, without any
// expansion and without operators: blanks (space, tab, new line) separate
// words; single quotes keep everything up to the next single quote; double
// quotes keep everything up to the next unescaped double quote, where a
// backslash escapes only $ ` " \ and a new line; outside quotes a backslash
// keeps the next character. A backslash-new line pair disappears. "$", "*",
// "~", "|", ";" and the like are ordinary characters.
split_words split_command_line(std::string_view line);

}  // namespace platform
