// The reader must do exactly what glibc's fscanf "%d" does: each input here is
// read both ways with the same sequence of calls, and the variables and the
// stream position must agree after every call.
#include "int_reader.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "memory_file.h"

namespace {

using Variables = std::array<std::int32_t, 3>;

struct Step {
  Variables variables;
  long position;
  bool stuck;  // only filled in by the reader
};

// Calls of one, two or three conversions ("%d", "%d%d", "%d%d%d").
using Script = std::vector<int>;

std::string before_end_of_file_mark(const std::string& bytes) {
  return bytes.substr(0, bytes.find('\x1a'));
}

std::vector<Step> read_with_stdio(const std::string& bytes, const Script& script) {
  const std::unique_ptr<FILE, int (*)(FILE*)> file(std::tmpfile(), &std::fclose);
  const std::string input = before_end_of_file_mark(bytes);
  std::fwrite(input.data(), 1, input.size(), file.get());
  std::rewind(file.get());
  Variables v{111, 222, 333};
  std::vector<Step> steps;
  for (const int conversions : script) {
    if (conversions == 1) std::fscanf(file.get(), "%d", &v[0]);
    if (conversions == 2) std::fscanf(file.get(), "%d%d", &v[0], &v[1]);
    if (conversions == 3) std::fscanf(file.get(), "%d%d%d", &v[0], &v[1], &v[2]);
    steps.push_back({v, std::ftell(file.get()), false});
  }
  return steps;
}

std::vector<Step> read_with_reader(const std::string& bytes, const Script& script,
                                   std::size_t chunk) {
  const MemoryFile file(bytes);
  duel::IntReader reader(file.fd(), chunk);
  Variables v{111, 222, 333};
  std::vector<Step> steps;
  for (const int conversions : script) {
    bool ok = reader.read(v[0]);
    if (conversions >= 2) ok = ok && reader.read(v[1]);
    if (conversions >= 3) ok = ok && reader.read(v[2]);
    steps.push_back({v, static_cast<long>(reader.bytes_consumed()), reader.stuck()});
  }
  return steps;
}

const std::vector<std::string> kInputs = {
    "",
    "   \n ",
    "42",
    "  -17  8",
    "+5 +0 -0",
    "\t\n\v\f\r 9\r\n10",
    "007 0008",
    "1 2 3 4 5 6 7 8 9 10",
    // Text that is not a number stays where it is.
    "x 1",
    "12x34 5",
    "1.5 2",
    "1,2",
    "0x10 3",
    std::string("1\0 2", 4),
    "1 \x80 2",
    "\xa0 1",
    // A sign without digits is consumed; what follows it is not.
    "-",
    "+",
    "- 5 6",
    "+-5 6",
    "--5",
    "-+5",
    "-x 7",
    "3 4 -",
    "5 +\n",
    "- - 3 4",
    // Beyond 32 bits: clamped to 64 bits, then cut to the low 32.
    "2147483647 2147483648 -2147483648 -2147483649",
    "4294967296 4294967297 -4294967297 4294967295",
    "9223372036854775807 9223372036854775808 -9223372036854775808",
    "-9223372036854775809 99999999999999999999 -99999999999999999999",
    "18446744073709551615 18446744073709551616 184467440737095516150",
    "000000000000000000000000000000000000000000042 -0000000000000000000000000000000000007",
    // A Ctrl-Z ends the input.
    "1\x1a 2 3",
    "12\x1a"
    "34",
    "\x1a"
    "5",
    "- \x1a 5",
    "7 \x1a",
};

const std::vector<Script> kScripts = {
    {1, 1, 1, 1, 1, 1},
    {3, 1, 2, 2, 1, 1},
    {2, 3, 1, 1, 1},
};

TEST(IntReader, AgreesWithStdioOnEveryInputAndChunkSize) {
  for (const std::string& input : kInputs) {
    for (const Script& script : kScripts) {
      const std::vector<Step> expected = read_with_stdio(input, script);
      for (const std::size_t chunk : {std::size_t{1}, std::size_t{2}, std::size_t{3},
                                      std::size_t{7}, duel::IntReader::kDefaultChunk}) {
        SCOPED_TRACE(testing::Message() << "input \"" << input << "\", script of " << script.size()
                                        << " calls, chunk " << chunk);
        const std::vector<Step> got = read_with_reader(input, script, chunk);
        for (std::size_t i = 0; i < script.size(); ++i) {
          SCOPED_TRACE(testing::Message() << "after call " << i);
          EXPECT_EQ(got[i].variables, expected[i].variables);
          EXPECT_EQ(got[i].position, expected[i].position);
          // Stuck means that no later call changes anything.
          if (got[i].stuck) {
            for (std::size_t j = i; j < script.size(); ++j) {
              EXPECT_EQ(expected[j].variables, expected[i].variables);
              EXPECT_EQ(expected[j].position, expected[i].position);
            }
          }
        }
      }
    }
  }
}

TEST(IntReader, InputThatCouldNotBeOpenedFailsEveryRead) {
  duel::IntReader reader(-1);
  std::int32_t value = 5;
  EXPECT_FALSE(reader.read(value));
  EXPECT_FALSE(reader.read(value));
  EXPECT_EQ(value, 5);
  EXPECT_TRUE(reader.stuck());
}

}  // namespace
