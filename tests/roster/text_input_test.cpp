#include "text_input.h"

#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

using namespace std::string_literals;

struct ReadCase {
  const char* name;
  std::string input;
  // The numbers that successive reads give, then the pending error after the last of them.
  std::vector<std::int32_t> values;
  int error;
};

// Reads from an in-memory file holding `bytes`.
class MemoryInput {
 public:
  explicit MemoryInput(const std::string& bytes) {
    int descriptor = memfd_create("contest.in", MFD_CLOEXEC);
    EXPECT_GE(descriptor, 0);
    EXPECT_EQ(write(descriptor, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    EXPECT_EQ(lseek(descriptor, 0, SEEK_SET), 0);
    input.adopt(descriptor);
  }
  roster::TextInput input;
};

void PrintTo(const ReadCase& c, std::ostream* out) { *out << c.name; }

class ReadNumber : public testing::TestWithParam<ReadCase> {};

TEST_P(ReadNumber, GivesValuesAndError) {
  const ReadCase& c = GetParam();
  MemoryInput file(c.input);
  std::vector<std::int32_t> read;
  for (std::size_t i = 0; i < c.values.size(); ++i) read.push_back(file.input.read_number());
  EXPECT_EQ(read, c.values);
  EXPECT_EQ(file.input.error(), c.error);
}

const std::string thirty_two_zeros(32, '0');

INSTANTIATE_TEST_SUITE_P(
    Tokens, ReadNumber,
    testing::Values(
        // Separators, signs and the decimal range.
        ReadCase{"Separators", "\0\1 12\t-7\r\n+3\f\x1f"s, {12, -7, 3}, 0},
        ReadCase{"DecimalLimits",
                 "2147483647 -2147483648 -0 +0 007",
                 {INT32_MAX, INT32_MIN, 0, 0, 7},
                 0},
        ReadCase{"DecimalAboveRange", "2147483648", {0}, 106},
        ReadCase{"DecimalBelowRange", "-2147483649", {0}, 106},
        ReadCase{"ManyDigitsOverflow", "99999999999999999999999999999999", {0}, 106},
        // Hexadecimal: every prefix, both cases, a 32-bit pattern negated by '-'.
        ReadCase{
            "HexPrefixes", "$ff x1F X10 0x7fffffff 0XA +$a", {255, 31, 16, INT32_MAX, 10, 10}, 0},
        ReadCase{"HexPatterns",
                 "$FFFFFFFF $80000000 -$1 -$80000000 -$FFFFFFFF $000000000001",
                 {-1, INT32_MIN, -1, INT32_MIN, 1, 1},
                 0},
        ReadCase{"HexAboveThirtyTwoBits", "$100000000", {0}, 106},
        ReadCase{"HexPrefixAlone", "$", {0}, 106}, ReadCase{"ZeroXAlone", "0x", {0}, 106},
        ReadCase{"HexBadDigit", "$1G", {0}, 106},
        // Other invalid runs.
        ReadCase{"TrailingLetter", "12a", {0}, 106}, ReadCase{"SignAlone", "-", {0}, 106},
        ReadCase{"SignAfterPrefix", "$-5", {0}, 106}, ReadCase{"DoubleSign", "+-5", {0}, 106},
        ReadCase{"InnerSign", "1-2", {0}, 106}, ReadCase{"DoubledZeroPrefix", "00x5", {0}, 106},
        ReadCase{"Comma", "1,2", {0}, 106}, ReadCase{"HighByte", "5\xff", {0}, 106},
        ReadCase{"Delete", "5\x7f", {0}, 106},
        // The first error stays; later reads still take their numbers.
        ReadCase{"ErrorKeptReadsGoOn", "1a 2 3b 4", {0, 2, 0, 4}, 106},
        // End of the input: 0 without error, as often as asked.
        ReadCase{"Empty", "", {0, 0}, 0}, ReadCase{"OnlySeparators", " \r\n\t ", {0}, 0},
        ReadCase{"EndRightAfterNumber", "42", {42, 0, 0}, 0},
        // Byte 26 ends the input wherever it stands, also inside a run.
        ReadCase{"CtrlZ", "5 \x1a 6", {5, 0, 0}, 0},
        ReadCase{"CtrlZEndsRun",
                 "7\x1a"
                 "8",
                 {7, 0},
                 0},
        // A run is at most 32 characters; the rest is the next number.
        ReadCase{"RunCutAfterThirtyTwo", thirty_two_zeros + "5", {0, 5}, 0},
        ReadCase{"LongRunFirstPartInvalid", std::string(33, '1'), {0, 1}, 106}),
    [](const testing::TestParamInfo<ReadCase>& info) { return std::string(info.param.name); });

TEST(TextInput, ExhaustedOnlyOnceTheEndIsMet) {
  MemoryInput file("1 2\n");
  EXPECT_EQ(file.input.read_number(), 1);
  EXPECT_FALSE(file.input.exhausted());
  EXPECT_EQ(file.input.read_number(), 2);
  EXPECT_FALSE(file.input.exhausted());
  EXPECT_EQ(file.input.read_number(), 0);
  EXPECT_TRUE(file.input.exhausted());
}

TEST(TextInput, ReadFailureIsTheSystemErrorCode) {
  // A directory opens for reading on Linux, but reading it fails.
  roster::TextInput input;
  input.open("/");
  EXPECT_EQ(input.error(), 0);
  EXPECT_EQ(input.read_number(), 0);
  EXPECT_EQ(input.error(), EISDIR);
}

TEST(TextInput, OpenFailureIsTheSystemErrorCode) {
  roster::TextInput input;
  input.open("/nonexistent/contest.in");
  EXPECT_EQ(input.error(), ENOENT);
}

}  // namespace
