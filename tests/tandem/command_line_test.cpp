#include "tandem/command_line.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using tandem::parse_command_line;
using tandem::parse_time_limit;
using tandem::read_decimal;

const std::string usage =
    "Usage: tandem [<options>] <time limit> <memory limit> <jury program> <user program>\n"
    "  -Xifce  - ignore exceptions on user program if they are marked as first-chance,\n"
    "            required for some new java machines\n"
    "  --dir=<path>[:rw] - show the user program this file or folder, read-only\n"
    "                      (read-write with :rw); may be repeated\n"
    "  --share-fs        - show the user program the whole file system\n"
    "  --require-box     - fail rather than run the user program without its box\n";

struct parsed {
  std::optional<tandem::run_settings> settings;
  std::string output;
};

parsed parse(std::vector<const char*> arguments) {
  arguments.insert(arguments.begin(), "tandem");
  testing::internal::CaptureStdout();
  parsed result{parse_command_line(static_cast<int>(arguments.size()), arguments.data()), ""};
  result.output = testing::internal::GetCapturedStdout();
  return result;
}

struct refused_case {
  std::vector<const char*> arguments;
  std::string output;
};

TEST(CommandLine, AnswersWithTheUsageText) {
  const std::vector<refused_case> cases = {
      {{}, usage},
      {{"-Xifce"}, usage},
      {{"2s", "256", "jury"}, usage},
      {{"-Xifce", "2s", "256", "jury"}, usage},
      {{"-xifce", "2s", "256", "jury", "user"}, "Unknown option: -xifce\n" + usage},
      {{"-", "2s", "256", "jury", "user"}, "Unknown option: -\n" + usage},
      {{"-Xifce", "-Xifce2", "2s", "256", "jury", "user"}, "Unknown option: -Xifce2\n" + usage},
      // A time limit can never begin with "-": it is taken for an option.
      {{"-1", "256", "jury", "user"}, "Unknown option: -1\n" + usage},
      {{"--dir=/x", "2s", "256", "jury"}, usage},
      {{"--dir", "/x", "2s", "256", "jury", "user"}, "Unknown option: --dir\n" + usage},
      {{"--dir=", "2s", "256", "jury", "user"}, "No path in option: --dir=\n" + usage},
      {{"--dir=:rw", "2s", "256", "jury", "user"}, "No path in option: --dir=:rw\n" + usage},
      {{"--share-fs=yes", "2s", "256", "jury", "user"}, "Unknown option: --share-fs=yes\n" + usage},
      {{"-share-fs", "2s", "256", "jury", "user"}, "Unknown option: -share-fs\n" + usage},
      {{"--share-fs", "--dir=/x", "2s", "256", "jury", "user"},
       "Option --dir cannot be given with --share-fs\n" + usage},
  };
  for (const refused_case& refused : cases) {
    const parsed result = parse(refused.arguments);
    EXPECT_FALSE(result.settings.has_value()) << refused.output;
    EXPECT_EQ(result.output, refused.output);
  }
}

TEST(CommandLine, TakesTheLimitsAndBothCommands) {
  const parsed result = parse({"2s", "268435456", "jury.exe in.txt out.txt", "sol.exe", "-v"});
  ASSERT_TRUE(result.settings.has_value());
  EXPECT_EQ(result.output, "");
  EXPECT_FALSE(result.settings->ignore_first_chance);
  EXPECT_EQ(result.settings->time_limit, 2000u);
  EXPECT_EQ(result.settings->memory_limit, 268435456u);
  EXPECT_EQ(result.settings->jury_command, "jury.exe in.txt out.txt");
  EXPECT_EQ(result.settings->user_command, "sol.exe -v");
}

TEST(CommandLine, OptionsEndAtTheFirstArgumentWithoutADash) {
  const parsed repeated = parse({"-Xifce", "-Xifce", "1", "2", "jury", "user", "-Xifce", "-q"});
  ASSERT_TRUE(repeated.settings.has_value());
  EXPECT_TRUE(repeated.settings->ignore_first_chance);
  EXPECT_EQ(repeated.settings->user_command, "user -Xifce -q");

  // An empty argument does not begin with "-": it is the (empty) time limit.
  const parsed empty = parse({"", "-5", "jury", "user"});
  ASSERT_TRUE(empty.settings.has_value());
  EXPECT_EQ(empty.settings->time_limit, 0u);
  EXPECT_EQ(empty.settings->memory_limit, 4294967291u);
}

// The box options stand before the time limit, among -Xifce, and are the
// user program's; after it they are the user program's arguments.
TEST(CommandLine, TakesTheBoxOptionsBeforeTheTimeLimit) {
  const parsed result =
      parse({"--dir=/judge/lib", "-Xifce", "--dir=out:rw", "--require-box", "--require-box", "2s",
             "256", "jury ../tests/01.in", "user", "--dir=/y", "--share-fs"});
  ASSERT_TRUE(result.settings.has_value()) << result.output;
  EXPECT_EQ(result.output, "");
  EXPECT_TRUE(result.settings->ignore_first_chance);
  const verdict::box_request box{{{"/judge/lib", false}, {"out", true}}, false, true};
  EXPECT_EQ(result.settings->box, box);
  EXPECT_EQ(result.settings->time_limit, 2000u);
  EXPECT_EQ(result.settings->jury_command, "jury ../tests/01.in");
  EXPECT_EQ(result.settings->user_command, "user --dir=/y --share-fs");

  const parsed shared = parse({"--share-fs", "1", "2", "jury", "user"});
  ASSERT_TRUE(shared.settings.has_value()) << shared.output;
  EXPECT_EQ(shared.settings->box, (verdict::box_request{{}, true, false}));
  const parsed plain = parse({"1", "2", "jury", "user"});
  ASSERT_TRUE(plain.settings.has_value());
  EXPECT_EQ(plain.settings->box, verdict::box_request{});
}

TEST(CommandLine, JoinsTheUserArgumentsWithoutQuoting) {
  const parsed result = parse({"1", "2", "jury", "sol.exe", "", "x", "a b"});
  ASSERT_TRUE(result.settings.has_value());
  EXPECT_EQ(result.settings->user_command, "sol.exe  x a b");
}

TEST(CommandLine, ReadsTimeLimits) {
  const std::vector<std::pair<const char*, std::uint32_t>> cases = {
      {"2s", 2000},
      {"1.5s", 1000},
      {"s", 0},
      {"500", 500},
      {"2S", 2},
      {"10ms", 10000},
      {"5000000s", 705032704},
      {"", 0},
      {"abc", 0},
      {" +3s", 3000},
      {"99999999999", 2147483647},
      {"-1s", 4294966296},
      {"2147483648s", 4294966296},
  };
  for (const auto& [text, milliseconds] : cases) {
    EXPECT_EQ(parse_time_limit(text), milliseconds) << '"' << text << '"';
  }
}

TEST(CommandLine, ReadsDecimalsWithClamping) {
  const std::vector<std::pair<const char*, std::uint32_t>> cases = {
      {"64m", 64},
      {"3000000000", 2147483647},
      {"-1", 4294967295},
      {"-2147483648", 2147483648},
      {"-99999999999999999999999", 2147483648},
      {"2147483647", 2147483647},
      {"\t\n 12", 12},
      {"+-1", 0},
      {"- 1", 0},
      {"0x10", 0},
      {"00042", 42},
  };
  for (const auto& [text, value] : cases) {
    EXPECT_EQ(read_decimal(text), value) << '"' << text << '"';
  }
}

}  // namespace
