// solo's command line and the quoting of the program's words, on their own.
#include "solo/options.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <csignal>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/command_line.h"
#include "solo/command_quoting.h"
#include "solo/fate.h"
#include "solo/run_setup.h"

namespace {

using solo::parse_command_line;
using solo::parsed_command_line;
using testing::HasSubstr;

TEST(SoloDuration, ReadsEachUnitAndRejectsWhatIsNotExact) {
  const struct {
    std::string_view text;
    std::optional<std::uint32_t> ms;
  } cases[] = {
      {"500ms", 500},
      {"1s", 1000},
      {"1.5s", 1500},
      {"2m", 120'000},
      {"0.001s", 1},
      {"0ms", 0},
      {"4294967295ms", 4294967295U},
      {"4294967296ms", {}},  // beyond 32 bits
      {"1.0001s", {}},       // not a whole number of milliseconds
      {"2", {}},             // no unit: seconds or milliseconds?
      {"", {}},
      {"s", {}},
      {".5s", {}},
      {"1.s", {}},
      {"-1s", {}},
      {"1e3ms", {}},
      {" 1s", {}},
      {"1s ", {}},
      {"1S", {}},
      {"1h", {}},
      {"0x10ms", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(solo::parse_duration_ms(c.text), c.ms) << c.text;
}

TEST(SoloSize, ReadsBinaryUnitsAndBareBytes) {
  constexpr std::uint64_t largest = 4294967295U;
  const struct {
    std::string_view text;
    std::optional<std::uint64_t> bytes;
  } cases[] = {
      {"0", 0},
      {"4096", 4096},
      {"1K", 1024},
      {"1.5K", 1536},
      {"64M", 64ULL << 20},
      {"3G", 3ULL << 30},
      {"4G", {}},                             // beyond `largest`
      {"1.1K", {}},                           // 1126.4 bytes
      {"0000000000000000000000000001G", {}},  // 28 digits: refused, never wrapped
      {"1.000000000000000000000000000G", {}},
      {"1k", {}},
      {"1KB", {}},
      {"1 M", {}},
      {"M", {}},
      {"-5", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(solo::parse_size_bytes(c.text, largest), c.bytes) << c.text;
}

parsed_command_line parse(std::vector<std::string_view> words) { return parse_command_line(words); }

TEST(SoloCommandLine, TakesOptionsUpToTheProgramAndLeavesItsArgumentsAlone) {
  const auto parsed =
      parse({"--time=1.5s", "-w", "3s", "--memory", "64M", "--idleness=2s", "--output-limit=1M",
             "--stdin=in", "--stdout=out", "--stderr=err", "--meta=meta", "--allow-children",
             "--ignore-first-chance", "-q", "--reproduce", "prog", "--time=9s", "-q", "--"});
  ASSERT_EQ(parsed.what, parsed_command_line::kind::run) << parsed.message;
  const solo::options& settings = parsed.settings;
  EXPECT_EQ(settings.time_limit, 1500U);
  EXPECT_EQ(settings.wall_limit, 3000U);
  EXPECT_EQ(settings.memory_limit, 64U << 20);
  EXPECT_EQ(settings.idleness_limit, 2000U);
  EXPECT_EQ(settings.output_limit, std::optional<std::uint64_t>(1 << 20));
  EXPECT_EQ(settings.input, "in");
  EXPECT_EQ(settings.output, "out");
  EXPECT_EQ(settings.error, "err");
  EXPECT_EQ(settings.meta, "meta");
  EXPECT_TRUE(settings.allow_children && settings.ignore_first_chance && settings.quiet &&
              settings.reproduce);
  EXPECT_EQ(settings.command, (std::vector<std::string>{"prog", "--time=9s", "-q", "--"}));

  const auto after_dashes = parse({"-t500ms", "--", "--help"});
  ASSERT_EQ(after_dashes.what, parsed_command_line::kind::run) << after_dashes.message;
  EXPECT_EQ(after_dashes.settings.time_limit, 500U);
  EXPECT_EQ(after_dashes.settings.command, std::vector<std::string>{"--help"});

  const auto defaults = parse({"prog"});
  EXPECT_EQ(defaults.settings.time_limit + defaults.settings.wall_limit +
                defaults.settings.memory_limit + defaults.settings.idleness_limit,
            0U);
  EXPECT_FALSE(defaults.settings.output_limit || defaults.settings.input ||
               defaults.settings.meta || defaults.settings.quiet);

  // Each flag sets its own setting and no other.
  const struct {
    std::string_view flag;
    bool solo::options::*setting;
  } flags[] = {
      {"--allow-children", &solo::options::allow_children},
      {"--ignore-first-chance", &solo::options::ignore_first_chance},
      {"--share-net", &solo::options::share_net},
      {"--clear-env", &solo::options::clear_env},
      {"--quiet", &solo::options::quiet},
      {"--reproduce", &solo::options::reproduce},
  };
  for (const auto& flag : flags) {
    const auto flagged = parse({flag.flag, "prog"});
    ASSERT_EQ(flagged.what, parsed_command_line::kind::run) << flagged.message;
    for (const auto& other : flags) {
      EXPECT_EQ(flagged.settings.*other.setting, other.setting == flag.setting)
          << flag.flag << " and " << other.flag;
    }
  }

  EXPECT_EQ(parse({"--help", "prog"}).what, parsed_command_line::kind::help);
  EXPECT_EQ(parse({"-V"}).what, parsed_command_line::kind::version);
}

TEST(SoloCommandLine, ReadsProcessesStackAndEnvironment) {
  const auto parsed = parse({"--processes=3", "--stack=unlimited", "--clear-env", "--env=A=1",
                             "--env", "B", "--env=C=", "prog"});
  ASSERT_EQ(parsed.what, parsed_command_line::kind::run) << parsed.message;
  EXPECT_EQ(parsed.settings.process_limit, 3U);
  EXPECT_EQ(parsed.settings.stack, solo::unlimited_stack);
  EXPECT_TRUE(parsed.settings.clear_env);
  EXPECT_EQ(parsed.settings.env, (std::vector<std::string>{"A=1", "B", "C="}));
  EXPECT_EQ(parse({"--stack=1.5M", "prog"}).settings.stack, std::optional<std::uint64_t>(1572864));
}

// The largest value of each option parses: 32 bits where the engine's field
// has them, more where the kernel's limit has more.
TEST(SoloCommandLine, TakesTheLargestValueOfEachOption) {
  const auto parsed = parse({"--memory=4294967295", "--processes=4294967295", "--time=4294967295ms",
                             "--output-limit=8G", "--stack=8G", "prog"});
  ASSERT_EQ(parsed.what, parsed_command_line::kind::run) << parsed.message;
  EXPECT_EQ(parsed.settings.memory_limit, 4294967295U);
  EXPECT_EQ(parsed.settings.process_limit, 4294967295U);
  EXPECT_EQ(parsed.settings.time_limit, 4294967295U);
  EXPECT_EQ(parsed.settings.output_limit, std::optional<std::uint64_t>(8ULL << 30));
  EXPECT_EQ(parsed.settings.stack, std::optional<std::uint64_t>(8ULL << 30));
}

TEST(SoloCommandLine, ReadsTheBoxOptions) {
  using verdict::box_request;
  using verdict::shown_path;
  const struct {
    std::vector<std::string_view> words;
    box_request box;
  } cases[] = {
      {{"prog"}, {}},
      {{"--dir=/srv/lib", "--dir", "data:rw", "--dir=/a:b", "prog"},
       {{{"/srv/lib", false}, {"data", true}, {"/a:b", false}}}},
      {{"--dir=/x:rw:rw", "prog"}, {{{"/x:rw", true}}}},  // only the last ":rw" is the mode
      {{"--dir=/x:ro", "prog"}, {{{"/x:ro", false}}}},    // a path like any other
      {{"--share-fs", "--require-box", "prog"}, {{}, true, true}},
      {{"--require-box", "--dir=/x", "prog"}, {{{"/x", false}}, false, true}},
  };
  for (const auto& c : cases) {
    const auto parsed = parse(c.words);
    ASSERT_EQ(parsed.what, parsed_command_line::kind::run) << parsed.message;
    EXPECT_EQ(parsed.settings.box, c.box) << c.words.front();
  }
}

// The stack's default follows the memory limit upwards, within what solo may
// set.
TEST(SoloStack, IsGivenOrRaisedToTheMemoryLimitOrLeftAlone) {
  constexpr std::uint64_t infinite = solo::unlimited_stack;
  constexpr std::uint64_t usual = 8U << 20;
  const struct {
    std::vector<std::string_view> words;
    std::uint64_t inherited_soft, inherited_hard;
    std::optional<std::uint64_t> stack;
  } cases[] = {
      {{"prog"}, usual, infinite, std::nullopt},                      // inherited
      {{"--memory=256M", "prog"}, usual, infinite, 256U << 20},       // raised to the memory limit
      {{"--memory=256M", "prog"}, usual, 64U << 20, 64U << 20},       // no more than solo may set
      {{"--memory=256M", "prog"}, infinite, infinite, std::nullopt},  // already more
      {{"--memory=4K", "prog"}, usual, infinite, std::nullopt},       // never lowered
      {{"--memory=8M", "prog"}, usual, infinite, std::nullopt},
      {{"--stack=8M", "--memory=256M", "prog"}, usual, infinite, 8U << 20},
      {{"--stack=1G", "prog"}, usual, 64U << 20, 1U << 30},   // asked for: tried as asked
      {{"--stack=8G", "prog"}, usual, infinite, 8ULL << 30},  // beyond 32 bits
      {{"--stack=unlimited", "--memory=1M", "prog"}, usual, usual, infinite},
  };
  for (const auto& c : cases) {
    const auto parsed = parse(c.words);
    ASSERT_EQ(parsed.what, parsed_command_line::kind::run) << parsed.message;
    EXPECT_EQ(solo::program_stack_limit(parsed.settings, c.inherited_soft, c.inherited_hard),
              c.stack)
        << c.words.front() << " " << c.inherited_soft;
  }
}

TEST(SoloEnvironment, StartsFromSolosOrEmptyThenTakesEachEnvInTurn) {
  const std::vector<std::string_view> inherited = {"PATH=/bin", "HOME=/root", "EMPTY="};
  using variables = std::vector<std::string>;
  const struct {
    std::vector<std::string_view> words;
    std::optional<variables> environment;
  } cases[] = {
      {{"prog"}, std::nullopt},  // solo's own, untouched
      {{"--clear-env", "prog"}, variables{}},
      {{"--clear-env", "--env=HOME", "--env=A=1", "prog"}, variables{"HOME=/root", "A=1"}},
      {{"--env=HOME=/tmp", "prog"}, variables{"PATH=/bin", "HOME=/tmp", "EMPTY="}},
      {{"--env=A=x=y", "--env=A=z", "prog"}, variables{"PATH=/bin", "HOME=/root", "EMPTY=", "A=z"}},
      {{"--clear-env", "--env=NOT_SET", "--env=EMPTY", "prog"}, variables{"EMPTY="}},
      {{"--env=HOME=/tmp", "--env=HOME", "prog"}, variables{"PATH=/bin", "HOME=/root", "EMPTY="}},
      {{"--clear-env", "--env=A=1", "--env=A", "prog"}, variables{}},  // solo has no A
      {{"--clear-env", "--env=PAT", "prog"}, variables{}},             // a name, not a prefix
  };
  for (const auto& c : cases) {
    const auto parsed = parse(c.words);
    ASSERT_EQ(parsed.what, parsed_command_line::kind::run) << parsed.message;
    EXPECT_EQ(solo::program_environment(parsed.settings, inherited), c.environment)
        << c.words[c.words.size() - 2];
  }
}

TEST(SoloCommandLine, ErrorsNameTheOption) {
  const struct {
    std::vector<std::string_view> words;
    std::string_view named;
  } cases[] = {
      {{"--time=2", "p"}, "--time"},
      {{"--wall=1x", "p"}, "--wall"},
      {{"--memory=1.5", "p"}, "--memory"},
      {{"--memory=4G", "p"}, "--memory"},
      {{"--idleness=0s", "p"}, "--idleness"},
      {{"--output-limit=-1", "p"}, "--output-limit"},
      {{"--time=0ms", "p"}, "--time"},
      {{"--stdout=", "p"}, "--stdout"},
      {{"--time"}, "--time"},
      {{"--time=1s", "-t", "2s", "p"}, "--time"},
      {{"--quiet=yes", "p"}, "--quiet"},
      {{"--bogus", "p"}, "--bogus"},
      {{"-x", "p"}, "-x"},
      {{"--processes=0", "p"}, "--processes"},
      {{"--processes=-1", "p"}, "--processes"},
      {{"--processes=4294967296", "p"}, "--processes"},
      {{"--processes=2k", "p"}, "--processes"},
      {{"--stack=0", "p"}, "--stack"},
      {{"--stack=infinite", "p"}, "--stack"},
      {{"--stack=1M", "--stack=2M", "p"}, "--stack"},
      {{"--env=", "p"}, "--env"},
      {{"--env==x", "p"}, "--env"},
      {{"--clear-env=yes", "p"}, "--clear-env"},
      {{"--dir=", "p"}, "--dir"},
      {{"--dir=:rw", "p"}, "--dir"},
      {{"--dir"}, "--dir"},
      {{"--share-fs", "--dir=/x", "p"}, "--share-fs"},
      {{"--dir=/x:rw", "--share-fs", "p"}, "--dir"},
      {{"--share-fs", "--share-fs", "p"}, "--share-fs"},
      {{"--require-box=yes", "p"}, "--require-box"},
      {{"--time=1s"}, "no program"},
      {{"--"}, "no program"},
  };
  for (const auto& c : cases) {
    const auto parsed = parse(c.words);
    EXPECT_EQ(parsed.what, parsed_command_line::kind::error) << c.named;
    EXPECT_THAT(parsed.message, HasSubstr(std::string(c.named)));
  }
}

// The words that the engine's split of the quoted line must give back.
const std::vector<std::vector<std::string>> word_table = {
    {"prog"},
    {"prog", "two words", "  lead and trail  "},
    {"prog", ""},
    {"prog", "", "", "x"},
    {"prog", "it's", "'", "''", "a'b'c"},
    {"prog", "\"", "say \"hi\"", "\"\""},
    {"prog", "\\", "a\\b", "\\'", "end\\"},
    {"prog", "$HOME", "*", "~", "a|b;c&d", "`x`", "#no comment"},
    {"prog", "line\nbreak", "tab\there", "\r\n"},
};

TEST(SoloQuoting, TheEnginesSplitGivesEveryWordBack) {
  for (const auto& words : word_table) {
    const std::string line = solo::quote_command_line(words);
    const platform::split_words split = platform::split_command_line(line);
    EXPECT_EQ(split.error, 0) << line;
    EXPECT_EQ(split.words, words) << line;
  }
}

TEST(SoloMeta, ValuesStayOnOneLine) {
  using namespace std::string_view_literals;
  const struct {
    std::string_view text;
    std::string_view value;
  } cases[] = {
      {"plain text: with colon", "plain text: with colon"},
      {"two\nlines\r\n", "two\\nlines\\r\\n"},
      {"back\\slash", "back\\\\slash"},
      {"nul\0tab\tbell\aesc\x1b del\x7f"sv, "nul\\x00tab\\tbell\\x07esc\\x1b del\\x7f"},
      {"caf\xc3\xa9", "caf\xc3\xa9"},  // bytes above 0x7f stand
  };
  for (const auto& c : cases) EXPECT_EQ(solo::meta_value(c.text), c.value) << c.value;
}

// Whose failure it was, and a stop that solo made for a signal, from the
// engine's result and what solo saw.
TEST(SoloFate, TellsTheProgramsFailureFromTheRunnersAndAnInterruption) {
  const auto result = [](std::int32_t outcome, bool refused, bool terminated,
                         const char* text = nullptr) {
    invoke_result r{};
    r.outcome = outcome;
    r.start_refused = refused ? 1 : 0;
    r.terminated = terminated ? 1 : 0;
    r.text = const_cast<char*>(text);
    return r;
  };
  solo::observations interrupted;
  interrupted.interrupted = true;
  interrupted.stopped_at_wall = true;  // a signal and the wall clock at one poll
  const struct {
    const char* name;
    invoke_result engine;
    solo::observations seen;
    solo::fate expected;
    int exit_status;
  } cases[] = {
      {"refused", result(INVOKE_SECURITY_VIOLATION, true, false, "x"), {}, solo::fate::failed, 127},
      {"start step",
       result(INVOKE_SECURITY_VIOLATION, false, false, "x"),
       {},
       solo::fate::internal_error,
       120},
      {"engine", result(INVOKE_FAILED, false, false, "x"), {}, solo::fate::internal_error, 120},
      {"child",
       result(INVOKE_SECURITY_VIOLATION, false, false, INVOKE_CHILD_PROCESS_TEXT),
       {},
       solo::fate::child_process,
       126},
      {"interrupted", result(INVOKE_OK, false, true), interrupted, solo::fate::interrupted,
       128 + SIGTERM},
      // Ended by itself before the stop: its own end stands.
      {"ended first", result(INVOKE_OK, false, false), interrupted, solo::fate::ok, 0},
      {"limit first", result(INVOKE_TIME_LIMIT, false, true), interrupted, solo::fate::time_limit,
       121},
  };
  for (const auto& c : cases) {
    const solo::fate what = solo::classify(c.engine, c.seen);
    EXPECT_EQ(what, c.expected) << c.name;
    EXPECT_EQ(solo::exit_status(what, c.engine, SIGTERM), c.exit_status) << c.name;
  }
  EXPECT_EQ(solo::verdict_word(solo::fate::internal_error), "internal-error");
  EXPECT_EQ(solo::verdict_word(solo::fate::interrupted), "interrupted");
}

}  // namespace
