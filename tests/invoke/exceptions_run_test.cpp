#include <gtest/gtest.h>
#include <sys/wait.h>

#include <csignal>
#include <cstdlib>
#include <ostream>

#include "processor.h"
#include "run_helpers.h"

namespace invoke_test {
namespace {

struct crash_case {
  const char* kind;
  std::uint32_t code;
};

// Names the case in test listings, instead of a dump of its bytes.
void PrintTo(const crash_case& c, std::ostream* out) { *out << c.kind; }

class Crashes : public testing::TestWithParam<crash_case> {};

// Whether the crash program outlives its fault of `kind` (exit status 3)
// when it runs bare, with neither tracer nor containment.
bool survives_bare(const std::string& kind) {
  const int status = std::system(("exec " + fixture("crash") + " " + kind).c_str());
  return status != -1 && WIFEXITED(status) && WEXITSTATUS(status) == 3;
}

// The same code whether the crash is taken at the first chance or, handed to
// the program, at its death.
TEST_P(Crashes, AreRecordedWithTheirExceptionCode) {
  // An emulated processor leaves some faults unraised (a float division by
  // zero, a misaligned access): there is no crash to record then.
  if (const std::string emulated = support::emulated_processor();
      !emulated.empty() && survives_bare(GetParam().kind)) {
    GTEST_SKIP() << "emulated processor (" << emulated << "): 'crash " << GetParam().kind
                 << "' outlives its fault even when it runs bare, where hardware raises it";
  }
  for (std::uint32_t flags : {0u, static_cast<std::uint32_t>(INVOKE_IGNORE_FIRST_CHANCE)}) {
    invoke_params params = no_limits();
    params.flags = flags;
    const run_record record = run(fixture("crash") + " " + GetParam().kind, params);
    EXPECT_EQ(record.result.outcome, INVOKE_CRASH) << "flags " << flags;
    EXPECT_EQ(record.result.exception_code, GetParam().code) << "flags " << flags;
    EXPECT_EQ(record.result.terminated, 1);
    EXPECT_EQ(record.result.exit_code, 0u);
    EXPECT_FALSE(record.has_text);
  }
}

INSTANTIATE_TEST_SUITE_P(
    EveryFault, Crashes,
    testing::Values(crash_case{"segv", 0xC0000005}, crash_case{"div0", 0xC0000094},
                    crash_case{"overflow", 0xC0000094}, crash_case{"float_div0", 0xC000008E},
                    crash_case{"stack", 0xC00000FD}, crash_case{"thread_stack", 0xC00000FD},
                    crash_case{"abort", INVOKE_SIGNAL_CODE(SIGABRT)},
                    crash_case{"illegal", 0xC000001D}, crash_case{"misaligned", 0x80000002},
                    crash_case{"bus", 0xC0000006},
                    // Signals that are no exception count once they kill.
                    crash_case{"'signal' 15", INVOKE_SIGNAL_CODE(SIGTERM)},
                    crash_case{"signal 9", INVOKE_SIGNAL_CODE(SIGKILL)}),
    [](const auto& info) {
      std::string name = info.param.kind;
      std::erase_if(name, [](char c) { return !std::isalnum(static_cast<unsigned char>(c)); });
      return name;
    });

TEST(FirstChance, AHandledFaultIsACrashOnlyWithoutIgnoreFirstChance) {
  invoke_params params = no_limits();
  const run_record strict = run(fixture("catch_segv"), params);
  EXPECT_EQ(strict.result.outcome, INVOKE_CRASH);
  EXPECT_EQ(strict.result.exception_code, 0xC0000005u);
  EXPECT_EQ(strict.result.terminated, 1);

  params.flags = INVOKE_IGNORE_FIRST_CHANCE;
  const run_record lenient = run(fixture("catch_segv"), params);
  EXPECT_EQ(lenient.result.outcome, INVOKE_OK);
  EXPECT_EQ(lenient.result.exit_code, 0u);
  EXPECT_EQ(lenient.result.terminated, 0);
  EXPECT_EQ(lenient.result.exception_code, 0xDEADBEEF);
}

TEST(FirstChance, SignalsThatAreNoExceptionReachTheProgram) {
  // SIGPIPE kills the program; it is no exception before.
  const run_record record = run(fixture("crash") + " signal 13", no_limits());
  EXPECT_EQ(record.result.outcome, INVOKE_CRASH);
  EXPECT_EQ(record.result.exception_code, INVOKE_SIGNAL_CODE(SIGPIPE));
}

}  // namespace
}  // namespace invoke_test
