#include "platform/command_line.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <ostream>

namespace platform {
namespace {

struct split_case {
  const char* line;
  std::vector<std::string> words;
  int error;
};

// Names the case in test listings, instead of a dump of its bytes.
void PrintTo(const split_case& c, std::ostream* out) { *out << testing::PrintToString(c.line); }

class SplitCommandLine : public testing::TestWithParam<split_case> {};

TEST_P(SplitCommandLine, SplitsLikeAShellWithoutExpansion) {
  const split_words result = split_command_line(GetParam().line);
  EXPECT_EQ(result.error, GetParam().error);
  EXPECT_EQ(result.words, GetParam().words);
}

INSTANTIATE_TEST_SUITE_P(
    Table, SplitCommandLine,
    testing::Values(
        split_case{"prog", {"prog"}, 0}, split_case{"  prog \t a\nb  ", {"prog", "a", "b"}, 0},
        split_case{"prog 'a  b' \"c  d\"", {"prog", "a  b", "c  d"}, 0},
        split_case{"prog '' \"\"", {"prog", "", ""}, 0},
        split_case{"prog a'b'\"c\"d", {"prog", "abcd"}, 0},
        split_case{R"(prog 'it\'s)", {"prog", "it\\s"}, 0},  // no escape inside ''
        split_case{R"(prog "a\"b\\c\$d\e")", {"prog", "a\"b\\c$d\\e"}, 0},
        split_case{R"(prog a\ b \'c \\)", {"prog", "a b", "'c", "\\"}, 0},
        split_case{"prog a\\\nb \"c\\\nd\"", {"prog", "ab", "cd"}, 0},  // line continuations
        split_case{"prog trailing\\", {"prog", "trailing\\"}, 0},
        split_case{"prog $HOME * ~ a|b;c >d", {"prog", "$HOME", "*", "~", "a|b;c", ">d"}, 0},
        split_case{"", {}, ENOENT}, split_case{" \t\n ", {}, ENOENT},
        split_case{"prog 'open", {}, EINVAL}, split_case{"prog \"open", {}, EINVAL},
        split_case{"prog \"open\\\"", {}, EINVAL}));

}  // namespace
}  // namespace platform
