// Runs build/bin/solo on small fixture programs and checks its meta file, its
// exit status, and how it ends with --reproduce.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "built_programs.h"
#include "scratch_directory.h"
#include "solo_run.h"

namespace {

using namespace std::chrono_literals;
using support::fixture;
using testing::HasSubstr;

std::map<std::string, std::string> meta_of(const std::string& text) {
  std::map<std::string, std::string> keys;
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    const std::size_t colon = line.find(": ");
    if (colon != std::string::npos) keys[line.substr(0, colon)] = line.substr(colon + 2);
  }
  return keys;
}

// A fixture's path and its arguments as separate words.
std::vector<std::string> words_of(const std::string& name_and_arguments) {
  std::vector<std::string> words;
  std::istringstream split(fixture(name_and_arguments));
  for (std::string word; split >> word;) words.push_back(word);
  return words;
}

// The value of `key`, or "(none)".
std::string value_of(const std::map<std::string, std::string>& meta, const std::string& key) {
  const auto found = meta.find(key);
  return found != meta.end() ? found->second : "(none)";
}

struct metered_run {
  solo_outcome outcome;
  std::map<std::string, std::string> meta;
};

metered_run run_with_meta(const support::scratch_directory& scratch,
                          std::vector<std::string> options, const std::vector<std::string>& program,
                          const std::vector<std::string>& launcher = {}) {
  options.push_back("--meta=" + (scratch / "meta").string());
  options.push_back("--");
  options.insert(options.end(), program.begin(), program.end());
  metered_run run;
  run.outcome = run_solo(options, 60s, launcher);
  run.meta = meta_of(scratch.read("meta").value_or(""));
  return run;
}

void expect_exit(int status, int code) {
  ASSERT_TRUE(WIFEXITED(status)) << "wait status " << status;
  EXPECT_EQ(WEXITSTATUS(status), code);
}

void expect_signal(int status, int signal) {
  ASSERT_TRUE(WIFSIGNALED(status)) << "wait status " << status;
  EXPECT_EQ(WTERMSIG(status), signal);
}

TEST(SoloEndToEnd, EachFateHasItsVerdictAndExitStatus) {
  const support::scratch_directory scratch("solo-fates");
  const std::string out = "--stdout=" + (scratch / "out").string();
  const struct {
    std::vector<std::string> options;
    std::vector<std::string> program;
    std::string verdict;
    int exit_status;
    std::map<std::string, std::string> also;  // further meta lines
  } cases[] = {
      {{}, words_of("exit_with 0"), "ok", 0, {{"exit-code", "0"}}},
      {{}, words_of("exit_with 7"), "nonzero", 7, {{"exit-code", "7"}}},
      {{"--time=300ms"}, words_of("spin"), "time-limit", 121, {}},
      {{"--wall=300ms"}, words_of("sleeper"), "wall-limit", 122, {}},
      {{"--memory=32M"}, words_of("allocate grow"), "memory-limit", 123, {}},
      {{"--idleness=300ms"}, words_of("sleeper"), "idleness-limit", 124, {}},
      {{"--output-limit=10K", out},
       words_of("write_bytes 100000"),
       "output-limit",
       125,
       {{"signal", "25"}}},
      {{},
       words_of("crash segv"),
       "crash",
       139,
       {{"signal", "11"}, {"exception", "EXCEPTION_ACCESS_VIOLATION"}}},
      {{}, words_of("forker once"), "child-process", 126, {{"text", "Child process created"}}},
      {{}, {"/nonexistent/program"}, "failed", 127, {}},
      // A name with a new line stays on the text's one line.
      {{"--stdin=/nonexistent/in\nput"},
       words_of("exit_with 0"),
       "failed",
       127,
       {{"text", "cannot open /nonexistent/in\\nput: No such file or directory"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.verdict);
    const metered_run run = run_with_meta(scratch, c.options, c.program);
    expect_exit(run.outcome.status, c.exit_status);
    EXPECT_EQ(value_of(run.meta, "verdict"), c.verdict);
    for (const auto& [key, value] : c.also) {
      EXPECT_EQ(value_of(run.meta, key), value) << key;
    }
    for (const char* figure : {"cpu-ms", "wall-ms", "peak-bytes"}) {
      EXPECT_EQ(run.meta.count(figure), 1U) << figure;
    }
    if (c.verdict == "failed") {
      EXPECT_EQ(run.meta.count("text"), 1U);
    }
    EXPECT_FALSE(run.outcome.error.empty());  // the report
  }
}

TEST(SoloEndToEnd, ArgumentsArriveAsTheyAre) {
  const std::vector<std::string> arguments = {"two words", "",      "it's", "say \"hi\"",  "a\\b",
                                              "end\\",     "$HOME", "*",    "line\nbreak", "-q"};
  std::vector<std::string> command = {"--quiet", fixture("print_args")};
  command.insert(command.end(), arguments.begin(), arguments.end());
  const solo_outcome outcome = run_solo(command);
  expect_exit(outcome.status, 0);
  std::string expected;
  for (const std::string& argument : arguments) expected += argument + '\0';
  EXPECT_EQ(outcome.output, expected);
  EXPECT_EQ(outcome.error, "");
}

TEST(SoloEndToEnd, ABadCommandLineStartsNothing) {
  const support::scratch_directory scratch("solo-usage");
  const std::string marker = (scratch / "started").string();
  const std::string meta = "--meta=" + (scratch / "meta").string();
  const std::vector<std::vector<std::string>> cases = {
      {"--time=2", meta, "/usr/bin/touch", marker},
      {"--memory=lots", meta, "/usr/bin/touch", marker},
      {"--wall", "-1s", meta, "/usr/bin/touch", marker},
      {"--nonsense", meta, "/usr/bin/touch", marker},
      {meta},
  };
  for (const auto& words : cases) {
    const solo_outcome outcome = run_solo(words);
    expect_exit(outcome.status, 2);
    EXPECT_THAT(outcome.error, HasSubstr("solo: "));
    EXPECT_FALSE(scratch.read("started")) << words[0];
    EXPECT_FALSE(scratch.read("meta")) << words[0];
  }
  const solo_outcome named = run_solo({"--time=2", "/usr/bin/true"});
  EXPECT_THAT(named.error, HasSubstr("--time"));
}

TEST(SoloEndToEnd, OutputLimitBoundsEveryWayOfPassingIt) {
  const support::scratch_directory scratch("solo-output");
  const std::string out = "--stdout=" + (scratch / "out").string();
  const struct {
    std::string program;
    std::string verdict;
  } cases[] = {
      {"write_bytes 10240", "ok"},                   // exactly the limit
      {"write_bytes 10241 ignore", "output-limit"},  // one byte over, SIGXFSZ ignored
      {"write_bytes 100000 ignore", "output-limit"},
      {"write_bytes 100000", "output-limit"},  // ended by SIGXFSZ
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.program);
    const metered_run run =
        run_with_meta(scratch, {"--output-limit=10K", out}, words_of(c.program));
    EXPECT_EQ(value_of(run.meta, "verdict"), c.verdict);
    expect_exit(run.outcome.status, c.verdict == "ok" ? 0 : 125);
    const std::string written = scratch.read("out").value_or("");
    EXPECT_EQ(written.size(), 10240U);  // never more than the limit stays
  }
  // The same file for both streams is one descriptor: nothing overwritten.
  const std::string both = (scratch / "both").string();
  const solo_outcome shared = run_solo({"--quiet", "--stdout=" + both, "--stderr=" + both,
                                        "--stdin=/dev/null", fixture("show"), "echo"});
  expect_exit(shared.status, 0);
  EXPECT_EQ(scratch.read("both"), "error");
}

// A limit below what any program needs to start (a forgotten M) is a memory
// limit that solo lives to report. (Checked to fail with the program moved
// into its memory group before its exec, while it shares solo's memory: the
// group's out-of-memory killer ended solo too, by SIGKILL, with an empty
// meta file, or the start failed with EIO.)
TEST(SoloEndToEnd, ALimitBelowTheStartIsAMemoryLimit) {
  const support::scratch_directory scratch("solo-tiny-memory");
  for (const char* limit : {"--memory=1", "--memory=4K", "--memory=16K", "--memory=64K"}) {
    for (const std::vector<std::string>& program :
         {std::vector<std::string>{"/bin/true"}, words_of("exit_with 0")}) {
      SCOPED_TRACE(std::string(limit) + " " + program[0]);
      const metered_run run = run_with_meta(scratch, {limit}, program);
      expect_exit(run.outcome.status, 123);
      EXPECT_EQ(value_of(run.meta, "verdict"), "memory-limit");
      EXPECT_THAT(run.outcome.error, HasSubstr("Memory limit exceeded"));
    }
  }
}

// Blocks allocated past a file's length (fallocate keeping the size, the
// preallocation ioctl) are output too: under an output limit they are
// refused, in standard output and in a file the program makes; without one
// they are not. (Checked to fail without the seccomp rules: 64 MiB went onto
// the disk under a limit of 1 MiB, the verdict ok.)
TEST(SoloEndToEnd, OutputLimitHoldsOnAllocatedBlocks) {
  const support::scratch_directory scratch("solo-allocate");
  const std::string out = (scratch / "out").string();
  const std::string own = (scratch / "own").string();
  const struct {
    const char* mode;
    int refusal;
  } cases[] = {{"fallocate_keep_size", EOPNOTSUPP}, {"preallocate", ENOTTY}};
  const auto blocks_of = [](const std::string& path) -> long long {
    struct stat file {};
    return ::stat(path.c_str(), &file) == 0 ? static_cast<long long>(file.st_blocks) * 512 : -1;
  };
  for (const auto& c : cases) {
    for (const bool own_file : {false, true}) {
      SCOPED_TRACE(std::string(c.mode) + (own_file ? " in its own file" : " in standard output"));
      const std::string program = std::string("attack ") + c.mode + (own_file ? " " + own : "");
      const std::string& file = own_file ? own : out;
      ::unlink(file.c_str());
      const metered_run limited =
          run_with_meta(scratch, {"--output-limit=1M", "--stdout=" + out}, words_of(program));
      EXPECT_EQ(value_of(limited.meta, "exit-code"), std::to_string(c.refusal));
      EXPECT_LE(blocks_of(file), 1 << 20);
      ::unlink(file.c_str());
      const metered_run free = run_with_meta(scratch, {"--stdout=" + out}, words_of(program));
      EXPECT_EQ(value_of(free.meta, "verdict"), "ok");
      EXPECT_GE(blocks_of(file), 64 << 20);
    }
  }
}

TEST(SoloEndToEnd, WallLimitStopsASleepingProgram) {
  const support::scratch_directory scratch("solo-wall");
  const auto start = std::chrono::steady_clock::now();
  const metered_run run = run_with_meta(scratch, {"--wall=500ms"}, words_of("sleeper"));
  const auto took = std::chrono::steady_clock::now() - start;
  expect_exit(run.outcome.status, 122);
  EXPECT_EQ(value_of(run.meta, "verdict"), "wall-limit");
  EXPECT_GE(std::stoul(value_of(run.meta, "wall-ms")), 500U);
  EXPECT_LT(took, 30s);  // a sleeper without the limit would never end
  EXPECT_THAT(run.outcome.error, HasSubstr("Wall-clock limit exceeded"));
}

TEST(SoloEndToEnd, AnInheritedCpuLimitsKillIsATimeLimit) {
  const support::scratch_directory scratch("solo-inherited-cpu");
  {
    // The outer judge's soft limit of 1 s sends the program SIGXCPU.
    const metered_run run = run_with_meta(scratch, {}, words_of("spin"), {"prlimit", "--cpu=1:2"});
    expect_exit(run.outcome.status, 121);
    EXPECT_EQ(value_of(run.meta, "verdict"), "time-limit");
    EXPECT_THAT(run.outcome.error, HasSubstr("Time limit exceeded"));
  }
  {
    // Reproduced, it is the same signal at once: solo has the same limit.
    const metered_run run =
        run_with_meta(scratch, {"--reproduce"}, words_of("spin"), {"prlimit", "--cpu=1:2"});
    expect_signal(run.outcome.status, SIGXCPU);
    EXPECT_EQ(value_of(run.meta, "verdict"), "time-limit");
  }
}

TEST(SoloEndToEnd, ReproduceEndsAsTheProgramEnded) {
  const support::scratch_directory scratch("solo-reproduce");
  const std::string out = "--stdout=" + (scratch / "out").string();
  {
    const metered_run run = run_with_meta(scratch, {"--reproduce"}, words_of("exit_with 7"));
    expect_exit(run.outcome.status, 7);
  }
  {
    const metered_run run = run_with_meta(scratch, {"--reproduce"}, words_of("crash segv"));
    expect_signal(run.outcome.status, SIGSEGV);
    EXPECT_EQ(value_of(run.meta, "verdict"), "crash");  // written before the end
    EXPECT_THAT(run.outcome.error, HasSubstr("Throwing exception down"));
  }
  {
    const metered_run run = run_with_meta(scratch, {"--reproduce", "--output-limit=1K", out},
                                          words_of("write_bytes 100000 ignore"));
    expect_signal(run.outcome.status, SIGXFSZ);
  }
  {
    // An outer judge's CPU limit of 2 s ends solo, which spins after the
    // program's 300 ms.
    const metered_run run = run_with_meta(scratch, {"--reproduce", "--time=300ms"},
                                          words_of("spin"), {"prlimit", "--cpu=2:3"});
    expect_signal(run.outcome.status, SIGXCPU);
    EXPECT_EQ(value_of(run.meta, "verdict"), "time-limit");
  }
  {
    // A wall-clock limit sleeps: still there later, and without spending time.
    const auto start = std::chrono::steady_clock::now();
    solo_outcome outcome = run_solo({"--reproduce", "--wall=200ms", fixture("sleeper")}, 1500ms);
    EXPECT_GE(std::chrono::steady_clock::now() - start, 1500ms);
    expect_signal(outcome.status, SIGKILL);
    EXPECT_THAT(outcome.error, HasSubstr("Simulating wall-clock limit"));
  }
}

}  // namespace
