// solo's classification of a run and its exit status, on their own.
#include "solo/fate.h"

#include <gtest/gtest.h>

#include <csignal>
#include <string>

namespace {

using solo::fate;
using solo::observations;

// Both texts are writable arrays because the `text` field in the cases is a plain `char*`, to
// which C++ does not let a string literal convert.
char child_text[] = "Child process created";
char start_text[] = "No such file or directory";

// Each row feeds `classify` one result together with what solo itself observed, since the outcome
// alone does not settle the fate: INVOKE_OK leads to `ok`, `nonzero`, `wall_limit` or
// `output_limit` depending on the rest.
TEST(SoloFate, ClassifiesEachResultWithWhatSoloSaw) {
  // With no wall limit set, no wall time counts as late: the row with 100000 still expects `ok`.
  const observations nothing{};
  // Here only the measured time can show lateness, and the limit itself is still in time: 301
  // gives `wall_limit`, while 300 with exit code 5 gives `nonzero`.
  const observations wall_300{.wall_limit = 300};
  // Having asked for a stop is not enough. With `terminated` set the run is `wall_limit`, but a
  // program that ended by itself at 300 keeps its own result, `ok`.
  const observations stopped_300{.wall_limit = 300, .stopped_at_wall = true};
  const observations output_given{.output_limit_given = true};
  const observations output_exceeded{.output_limit_given = true, .output_exceeded = true};
  // Paired with `late_and_exceeded`, this fixes the precedence under INVOKE_OK: a stop by solo
  // outranks the output limit, which in turn outranks a program that merely ended late.
  const observations stopped_and_exceeded{.wall_limit = 300,
                                          .stopped_at_wall = true,
                                          .output_limit_given = true,
                                          .output_exceeded = true};
  const observations late_and_exceeded{
      .wall_limit = 300, .output_limit_given = true, .output_exceeded = true};
  // The rows below are filled by position, so a new field in the middle means changing each row.
  const struct {
    const char* what;
    std::int32_t outcome;
    std::uint32_t exception_code;
    std::uint32_t exit_code;
    bool terminated;
    std::uint32_t wall_time;
    char* text;
    observations seen;
    fate expected;
  } cases[] = {
      {"an end with 0", INVOKE_OK, 0, 0, false, 100, nullptr, nothing, fate::ok},
      {"an end with 3", INVOKE_OK, 0, 3, false, 100, nullptr, nothing, fate::nonzero},
      // solo's own stop: the program it ended has exit code 0, and a wall
      // time that need not lie past the limit.
      {"stopped at the wall", INVOKE_OK, 0, 0, true, 300, nullptr, stopped_300, fate::wall_limit},
      {"stopped, also past the output limit", INVOKE_OK, 0, 0, true, 300, nullptr,
       stopped_and_exceeded, fate::wall_limit},
      {"asked to stop, but ended by itself", INVOKE_OK, 0, 0, false, 300, nullptr, stopped_300,
       fate::ok},
      {"ended by itself after the limit", INVOKE_OK, 0, 0, false, 301, nullptr, wall_300,
       fate::wall_limit},
      {"ended by itself at the limit", INVOKE_OK, 0, 5, false, 300, nullptr, wall_300,
       fate::nonzero},
      {"no wall limit", INVOKE_OK, 0, 0, false, 100000, nullptr, nothing, fate::ok},
      {"a file past the output limit", INVOKE_OK, 0, 0, false, 100, nullptr, output_exceeded,
       fate::output_limit},
      {"past the output limit, then late", INVOKE_OK, 0, 0, false, 400, nullptr, late_and_exceeded,
       fate::output_limit},
      {"the time limit", INVOKE_TIME_LIMIT, 0, 0, true, 100, nullptr, stopped_300,
       fate::time_limit},
      {"the memory limit", INVOKE_MEMORY_LIMIT, 0, 0, true, 100, nullptr, nothing,
       fate::memory_limit},
      {"the idleness limit", INVOKE_IDLENESS_LIMIT, 0, 0, true, 100, nullptr, nothing,
       fate::idleness_limit},
      // SIGXFSZ is the output limit only where solo set one.
      {"SIGXFSZ with --output-limit", INVOKE_CRASH, INVOKE_SIGNAL_CODE(SIGXFSZ), 0, false, 100,
       nullptr, output_given, fate::output_limit},
      {"SIGXFSZ without --output-limit", INVOKE_CRASH, INVOKE_SIGNAL_CODE(SIGXFSZ), 0, false, 100,
       nullptr, nothing, fate::crash},
      {"another crash with --output-limit", INVOKE_CRASH, 0xC0000005u, 0, false, 100, nullptr,
       output_exceeded, fate::crash},
      {"a further process", INVOKE_SECURITY_VIOLATION, 0, 0, true, 100, child_text, nothing,
       fate::child_process},
      {"a violation that refused no start", INVOKE_SECURITY_VIOLATION, 0, 0, false, 0, start_text,
       nothing, fate::internal_error},
      {"a violation without a text", INVOKE_SECURITY_VIOLATION, 0, 0, false, 0, nullptr, nothing,
       fate::internal_error},
      {"a failed run", INVOKE_FAILED, 0, 0, false, 0, start_text, output_exceeded,
       fate::internal_error},
      {"an unknown outcome", -1, 0, 0, false, 0, nullptr, nothing, fate::internal_error},
  };
  for (const auto& c : cases) {
    // Value-initialization keeps fields that the table does not set from holding stray values.
    invoke_result result{};
    result.outcome = c.outcome;
    result.exception_code = c.exception_code;
    result.exit_code = c.exit_code;
    result.terminated = c.terminated ? 1 : 0;
    result.wall_time = c.wall_time;
    result.text = c.text;
    // The fates are compared through their words, so the check can tell apart only what
    // `verdict_word` does. `c.what` names the failing row.
    EXPECT_EQ(solo::verdict_word(solo::classify(result, c.seen)), solo::verdict_word(c.expected))
        << c.what;
  }
}

// The fate is handed to `exit_status` directly, without `classify`, so a change in classification
// cannot upset these rows. The fate matters beyond the result: INVOKE_OK with exit code 0 gives 0
// as `ok` but 122 as `wall_limit`.
TEST(SoloFate, EndsWithTheProgramsCodeOrOneOfEachFate) {
  const struct {
    fate what;
    std::int32_t outcome;
    std::uint32_t exception_code;
    // Only the low byte survives in the status: 0x107 is 263, and 263 - 256 leaves 7.
    std::uint32_t exit_code;
    // A crash gives 128 plus the signal number, so SIGABRT, 6 on Linux, becomes 134. SIGXFSZ
    // classed as `output_limit` gives 125 instead, because the fate decides before the signal
    // does.
    int status;
  } cases[] = {
      {fate::ok, INVOKE_OK, 0, 0, 0},
      {fate::nonzero, INVOKE_OK, 0, 7, 7},
      {fate::nonzero, INVOKE_OK, 0, 0x107, 7},  // as a shell sees it
      {fate::time_limit, INVOKE_TIME_LIMIT, 0, 0, 121},
      {fate::wall_limit, INVOKE_OK, 0, 0, 122},
      {fate::memory_limit, INVOKE_MEMORY_LIMIT, 0, 0, 123},
      {fate::idleness_limit, INVOKE_IDLENESS_LIMIT, 0, 0, 124},
      {fate::output_limit, INVOKE_CRASH, INVOKE_SIGNAL_CODE(SIGXFSZ), 0, 125},
      {fate::child_process, INVOKE_SECURITY_VIOLATION, 0, 0, 126},
      {fate::failed, INVOKE_FAILED, 0, 0, 127},
      {fate::crash, INVOKE_CRASH, 0xC0000005u, 0, 128 + SIGSEGV},
      {fate::crash, INVOKE_CRASH, INVOKE_SIGNAL_CODE(SIGABRT), 0, 128 + SIGABRT},
  };
  for (const auto& c : cases) {
    // `terminated`, `wall_time` and `text` stay zero or null here, so the expected status has to
    // follow from the fate and the three fields copied below.
    invoke_result result{};
    result.outcome = c.outcome;
    result.exception_code = c.exception_code;
    result.exit_code = c.exit_code;
    EXPECT_EQ(solo::exit_status(c.what, result), c.status) << solo::verdict_word(c.what);
  }
}

}  // namespace
