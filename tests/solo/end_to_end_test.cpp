// Runs build/bin/solo on small fixture programs and checks its meta file, its
// exit status, and how it ends with --reproduce.
#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "built_programs.h"
#include "process_census.h"
#include "processor.h"
#include "scratch_directory.h"
#include "solo/fate.h"
#include "solo_run.h"

namespace {

using namespace std::chrono_literals;
using testing::HasSubstr;
using testing::Not;

// A fixture's path and its arguments as separate words.
std::vector<std::string> words_of(const std::string& name_and_arguments) {
  std::vector<std::string> words;
  std::istringstream split(name_and_arguments);
  for (std::string word; split >> word;) {
    words.push_back(words.empty() ? support::fixture_file(word) : word);
  }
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
       {{"signal", "11"}, {"signal-name", "SIGSEGV"}, {"exception", "EXCEPTION_ACCESS_VIOLATION"}}},
      {{}, words_of("forker once"), "child-process", 126, {{"text", "Child process created"}}},
      {{}, {"/nonexistent/program"}, "failed", 127, {}},
      // Run in a process of its own, which hands the text back.
      {{"--output-limit=1K"}, {"/nonexistent/program"}, "failed", 127, {}},
      // A name with a new line stays on the text's one line.
      {{"--stdin=/nonexistent/in\nput"},
       words_of("exit_with 0"),
       "internal-error",
       120,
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
    for (const char* figure : {"cpu-ms", "user-ms", "system-ms", "wall-ms", "peak-bytes"}) {
      EXPECT_EQ(run.meta.count(figure), 1U) << figure;
    }
    if (c.verdict == "failed" || c.verdict == "internal-error") {
      EXPECT_EQ(run.meta.count("text"), 1U);
    }
    EXPECT_FALSE(run.outcome.error.empty());  // the report
  }
}

// A program that cannot be started is the program's fault, named in the
// text; a run that the runner cannot make is its own verdict.
TEST(SoloEndToEnd, AStartFailureNamesTheProgramOrIsTheRunnersOwn) {
  const support::scratch_directory scratch("solo-start-failures");
  const std::string plain = scratch.write("plain", "not a program\n");
  const std::string text = scratch.write("text", "echo hi\n");
  const std::string script = scratch.write("script", "#!/nonexistent/interpreter\n");
  std::filesystem::permissions(text, std::filesystem::perms::owner_all);
  std::filesystem::permissions(script, std::filesystem::perms::owner_all);
  const std::string few_descriptors =
      "for fd in /proc/$$/fd/*; do n=${fd##*/}; if [ \"$n\" -gt 2 ]; then eval \"exec $n>&-\"; "
      "fi; done; ulimit -n 4; exec \"$@\"";
  // A stack limit above the hard one, without the capability to raise it.
  const std::vector<std::string> low_hard_stack = {"prlimit", "--stack=8388608:8388608", "setpriv",
                                                   "--bounding-set=-sys_resource"};
  const struct {
    std::vector<std::string> launcher;
    std::string program;
    std::string verdict;
    std::string text;
    std::vector<std::string> options = {};
  } cases[] = {
      {{}, "/nonexistent/program", "failed", "No such file or directory"},
      {{}, "no-such-program-on-the-path", "failed", "No such file or directory"},
      {{}, plain, "failed", "Permission denied"},                    // not executable
      {{}, text, "failed", "Exec format error"},                     // no format the kernel knows
      {{}, script, "failed", "No such file or directory"},           // its interpreter is missing
      {{}, scratch.path().string(), "failed", "Permission denied"},  // a directory
      // Descriptors for solo's own and its meta file, none for the engine's
      // pipe: the runner's failure.
      {{"bash", "-c", few_descriptors, "bash"},
       support::fixture_file("exit_with"),
       "internal-error",
       ""},
      {low_hard_stack,
       support::fixture_file("exit_with"),
       "internal-error",
       "cannot set the program's stack limit: Operation not permitted",
       {"--stack=16M"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.program);
    const metered_run run = run_with_meta(scratch, c.options, {c.program, "0"}, c.launcher);
    EXPECT_EQ(value_of(run.meta, "verdict"), c.verdict);
    expect_exit(run.outcome.status, c.verdict == "failed" ? 127 : 120);
    if (c.verdict == "failed") {
      EXPECT_EQ(value_of(run.meta, "text"), "cannot execute " + c.program + ": " + c.text);
      EXPECT_THAT(run.outcome.error, HasSubstr("Invocation failed: cannot execute " + c.program));
    } else if (c.text.empty()) {
      // The runner's own failure: whichever step of the start first needs a
      // descriptor names itself (as root, the user namespace of /etc's
      // idmapping comes before the program's own start).
      EXPECT_THAT(run.outcome.error, HasSubstr("Internal error: cannot "));
    } else {
      EXPECT_THAT(run.outcome.error,
                  HasSubstr("Internal error: cannot start " + c.program + ": " + c.text));
    }
  }
}

TEST(SoloEndToEnd, CrashesNameTheSignalBesideTheException) {
  const support::scratch_directory scratch("solo-signal-names");
  const struct {
    std::string kind;
    std::string signal_name;
    std::string report_line;  // a whole line of the report
  } cases[] = {
      {"segv", "SIGSEGV", "  EXCEPTION_ACCESS_VIOLATION (SIGSEGV)\n"},
      {"div0", "SIGFPE", "  EXCEPTION_INT_DIVIDE_BY_ZERO (SIGFPE)\n"},
      {"abort", "SIGABRT", "\n  SIGABRT\n"},  // named once where the two names are one
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.kind);
    const metered_run run = run_with_meta(scratch, {}, words_of("crash " + c.kind));
    EXPECT_EQ(value_of(run.meta, "verdict"), "crash");
    EXPECT_EQ(value_of(run.meta, "signal-name"), c.signal_name);
    EXPECT_THAT(run.outcome.error, HasSubstr(c.report_line));
  }
}

// solo killed mid-run ends the program, writes its account, then ends by the
// same signal: through the engine's watch, and through the run's own process
// that the output limit puts between.
TEST(SoloEndToEnd, AnInterruptedRunIsWrittenThenSoloEndsByTheSignal) {
  const support::scratch_directory scratch("solo-interrupted");
  const std::string meta = "--meta=" + (scratch / "meta").string();
  const std::string out = "--stdout=" + (scratch / "out").string();
  // A FIFO without a writer holds solo in its open, before the program starts.
  const std::string fifo = (scratch / "fifo").string();
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  enum class stage { running, bounded, opening };
  for (const int signal : {SIGTERM, SIGINT, SIGHUP, SIGQUIT}) {
    for (const stage at : {stage::running, stage::bounded, stage::opening}) {
      const std::string name = solo::signal_name(signal);
      SCOPED_TRACE(name + " at stage " + std::to_string(static_cast<int>(at)));
      std::vector<std::string> arguments = {meta};
      if (at == stage::bounded) arguments.insert(arguments.end(), {"--output-limit=1M", out});
      if (at == stage::opening) arguments.push_back("--stdin=" + fifo);
      arguments.push_back(support::fixture_file("sleeper"));
      // No core of solo for SIGQUIT. The meta file is made once solo notes
      // signals.
      std::filesystem::remove(scratch / "meta");
      const solo_outcome outcome = run_solo(arguments, 60s, {"prlimit", "--core=0"},
                                            {signal, 300ms, (scratch / "meta").string()});
      expect_signal(outcome.status, signal);
      const auto written = meta_of(scratch.read("meta").value_or(""));
      EXPECT_EQ(value_of(written, "verdict"), "interrupted");
      EXPECT_EQ(value_of(written, "text"), "solo received " + name);
      EXPECT_THAT(outcome.error, HasSubstr("Interrupted: solo received " + name));
    }
  }
}

// User and system time add up to the CPU time, each where it was spent.
TEST(SoloEndToEnd, CpuTimeIsSplitIntoUserAndSystemTime) {
  const support::scratch_directory scratch("solo-cpu-split");
  const struct {
    std::vector<std::string> program;
    bool mostly_user;
  } cases[] = {
      {words_of("spin"), true},
      // Copying zeros is the kernel's work (up to 100 GiB: the time limit ends it).
      {{"/usr/bin/dd", "if=/dev/zero", "of=/dev/null", "bs=1M", "count=102400"}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.program.front());
    const metered_run run = run_with_meta(scratch, {"--time=400ms"}, c.program);
    const unsigned long cpu = std::stoul(value_of(run.meta, "cpu-ms"));
    const unsigned long user = std::stoul(value_of(run.meta, "user-ms"));
    const unsigned long system = std::stoul(value_of(run.meta, "system-ms"));
    EXPECT_EQ(user + system, cpu);
    EXPECT_GE(cpu, 50U);
    // An emulated processor charges its own translation and page faults
    // where it will: there, only that each part was counted.
    if (support::emulated_processor().empty()) {
      EXPECT_GT(c.mostly_user ? user : system, cpu / 2);
    } else {
      EXPECT_GT(c.mostly_user ? user : system, 0U);
    }
  }
}

// --processes counts the run's processes at a time, the program included.
TEST(SoloEndToEnd, ProcessesAreBoundedAtATime) {
  const support::scratch_directory scratch("solo-processes");
  const std::string token = support::unique_token("forker");
  const struct {
    std::vector<std::string> options;
    std::string program;
    std::string verdict;
  } cases[] = {
      {{"--processes=4"}, "forker many 3 2000", "ok"},
      {{"--processes=3"}, "forker many 3 2000", "child-process"},
      {{"--processes=2"}, "forker serial 5", "ok"},  // never more than two at once
      {{"--processes=1"}, "forker once", "child-process"},
      {{"--allow-children", "--processes=2"}, "forker many 2 2000", "child-process"},
      {{"--allow-children"}, "forker many 5 0", "ok"},
      // Without --processes the engine's default bound holds (64).
      {{"--allow-children"}, "forker together 63", "ok"},
      {{"--allow-children"}, "forker many 1000 60000 " + token, "child-process"},
      {{"--allow-children", "--processes=100"}, "forker together 70", "ok"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.options.back() + " " + c.program);
    const metered_run run = run_with_meta(scratch, c.options, words_of(c.program));
    EXPECT_EQ(value_of(run.meta, "verdict"), c.verdict);
    expect_exit(run.outcome.status, c.verdict == "ok" ? 0 : 126);
  }
  EXPECT_EQ(support::processes_left_with_argument(token), 0) << "a sleeping child outlived solo";
}

// The stack limit (soft and hard) that the program gets, as its shell shows it.
TEST(SoloEndToEnd, TheStackLimitIsGivenOrFollowsTheMemoryLimit) {
  const support::scratch_directory scratch("solo-stack");
  rlimit own{};
  ASSERT_EQ(::getrlimit(RLIMIT_STACK, &own), 0);
  const auto shown = [](rlim_t limit) {
    return limit == RLIM_INFINITY ? std::string("unlimited") : std::to_string(limit / 1024);
  };
  // The memory limit raises the stack limit, never lowers it.
  const auto raised_to = [&](rlim_t memory) {
    const rlim_t wanted = std::min(memory, own.rlim_max);
    if (own.rlim_cur != RLIM_INFINITY && wanted > own.rlim_cur) {
      return shown(wanted) + "\n" + shown(wanted) + "\n";
    }
    return shown(own.rlim_cur) + "\n" + shown(own.rlim_max) + "\n";
  };
  const struct {
    std::vector<std::string> options;
    std::string soft_and_hard;
  } cases[] = {
      {{}, shown(own.rlim_cur) + "\n" + shown(own.rlim_max) + "\n"},  // solo's own
      {{"--memory=64M"}, raised_to(64U << 20)},
      {{"--stack=16M"}, "16384\n16384\n"},
      {{"--stack=unlimited"}, "unlimited\nunlimited\n"},
      {{"--memory=64M", "--stack=1M"}, "1024\n1024\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.soft_and_hard);
    std::vector<std::string> arguments = c.options;
    arguments.insert(arguments.end(), {"--quiet", "--", "/bin/sh", "-c", "ulimit -s; ulimit -Hs"});
    const solo_outcome outcome = run_solo(arguments);
    expect_exit(outcome.status, 0);
    EXPECT_EQ(outcome.output, c.soft_and_hard);
  }
  // A recursion deeper than the usual 8 MiB, within a memory limit.
  const metered_run deep = run_with_meta(scratch, {"--memory=256M"}, words_of("recurse 64"));
  EXPECT_EQ(value_of(deep.meta, "verdict"), "ok");
  const metered_run shallow =
      run_with_meta(scratch, {"--memory=256M", "--stack=8M"}, words_of("recurse 64"));
  EXPECT_EQ(value_of(shallow.meta, "verdict"), "crash");
}

// The program's environment: solo's by default, else what the options make;
// the program is looked up on solo's PATH either way.
TEST(SoloEndToEnd, TheEnvironmentIsSolosOrMadeByTheOptions) {
  const std::vector<std::string> launcher = {"env", "SOLO_TEST_GIVEN=solo's"};
  const struct {
    std::vector<std::string> options;
    std::string expected;  // the program's whole environment, or a line of it
    bool whole;
  } cases[] = {
      {{}, "SOLO_TEST_GIVEN=solo's\n", false},
      {{"--clear-env"}, "", true},
      {{"--clear-env", "--env=SOLO_TEST_A=1", "--env=SOLO_TEST_GIVEN"},
       "SOLO_TEST_A=1\nSOLO_TEST_GIVEN=solo's\n",
       true},
      {{"--env=SOLO_TEST_GIVEN=changed"}, "SOLO_TEST_GIVEN=changed\n", false},
      {{"--clear-env", "--env=SOLO_TEST_NOT_SET"}, "", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.expected);
    std::vector<std::string> arguments = c.options;
    arguments.insert(arguments.end(), {"--quiet", "--", "env"});  // found on solo's PATH
    const solo_outcome outcome = run_solo(arguments, 60s, launcher);
    expect_exit(outcome.status, 0);
    if (c.whole) {
      EXPECT_EQ(outcome.output, c.expected);
    } else {
      EXPECT_THAT(outcome.output, HasSubstr(c.expected));
      EXPECT_THAT(outcome.output, HasSubstr("PATH="));
    }
  }
}

// A signal that solo's caller left ignored (nohup) stays ignored.
TEST(SoloEndToEnd, AnIgnoredSignalStaysIgnored) {
  const support::scratch_directory scratch("solo-nohup");
  const std::string meta = (scratch / "meta").string();
  const solo_outcome outcome =
      run_solo({"--meta=" + meta, support::fixture_file("sleeper"), "1000"}, 60s, {"nohup"},
               {SIGHUP, 300ms, meta});
  expect_exit(outcome.status, 0);
  EXPECT_EQ(value_of(meta_of(scratch.read("meta").value_or("")), "verdict"), "ok");
}

// A reproduction that sleeps until something outside ends it: a signal that
// solo notes during the run ends it during the reproduction too.
TEST(SoloEndToEnd, ASignalEndsAReproduction) {
  const support::scratch_directory scratch("solo-reproduce-interrupted");
  const std::string meta = (scratch / "meta").string();
  const solo_outcome outcome =
      run_solo({"--reproduce", "--wall=200ms", "--meta=" + meta, support::fixture_file("sleeper")},
               60s, {}, {SIGTERM, 0ms, meta, true});
  expect_signal(outcome.status, SIGTERM);
  EXPECT_EQ(value_of(meta_of(scratch.read("meta").value_or("")), "verdict"), "wall-limit");
}

TEST(SoloEndToEnd, ArgumentsArriveAsTheyAre) {
  const std::vector<std::string> arguments = {"two words", "",      "it's", "say \"hi\"",  "a\\b",
                                              "end\\",     "$HOME", "*",    "line\nbreak", "-q"};
  std::vector<std::string> command = {"--quiet", support::fixture_file("print_args")};
  command.insert(command.end(), arguments.begin(), arguments.end());
  const solo_outcome outcome = run_solo(command);
  expect_exit(outcome.status, 0);
  std::string expected;
  for (const std::string& argument : arguments) expected += argument + '\0';
  EXPECT_EQ(outcome.output, expected);
  EXPECT_EQ(outcome.error, "");
}

// The program reaches a server of this machine's loopback only through the
// host's network (without the option its box has a loopback of its own,
// which is down).
TEST(SoloEndToEnd, ShareNetKeepsTheHostsNetwork) {
  const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(listener, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(::listen(listener, 4), 0);
  socklen_t length = sizeof address;
  ASSERT_EQ(::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length), 0);
  const solo_outcome outcome =
      run_solo({"--quiet", "--share-net", support::fixture_file("box_probe"), "connect",
                std::to_string(ntohs(address.sin_port))});
  ::close(listener);
  expect_exit(outcome.status, 0);  // connected
}

TEST(SoloEndToEnd, GivesTheProgramOnlyItsStandardDescriptors) {
  // A descriptor that solo inherits without close-on-exec, as an outer judge
  // may leave one; the program's exit code is the number above 2 it has.
  const int inherited = ::open("/dev/null", O_RDONLY);
  ASSERT_GE(inherited, 3);
  const solo_outcome outcome = run_solo({"--quiet", support::fixture_file("count_fds")});
  ::close(inherited);
  expect_exit(outcome.status, 0);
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

// write_bytes with its standard output on its standard error.
std::vector<std::string> on_standard_error(const std::string& write_bytes_arguments) {
  return {"/bin/sh", "-c", "exec \"$0\" " + write_bytes_arguments + " >&2",
          support::fixture_file("write_bytes")};
}

TEST(SoloEndToEnd, OutputLimitBoundsEveryWayOfPassingIt) {
  const support::scratch_directory scratch("solo-output");
  const std::string out = "--stdout=" + (scratch / "out").string();
  const std::string err = "--stderr=" + (scratch / "out").string();
  const struct {
    std::vector<std::string> program;
    std::string stream;
    std::string verdict;
  } cases[] = {
      {words_of("write_bytes 10240"), out, "ok"},                   // exactly the limit
      {words_of("write_bytes 10241 ignore"), out, "output-limit"},  // one over, SIGXFSZ ignored
      {words_of("write_bytes 100000 ignore"), out, "output-limit"},
      {words_of("write_bytes 100000"), out, "output-limit"},  // ended by SIGXFSZ
      {on_standard_error("10241 ignore"), err, "output-limit"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.program.back() + " " + c.stream);
    const metered_run run = run_with_meta(scratch, {"--output-limit=10K", c.stream}, c.program);
    EXPECT_EQ(value_of(run.meta, "verdict"), c.verdict);
    expect_exit(run.outcome.status, c.verdict == "ok" ? 0 : 125);
    const std::string written = scratch.read("out").value_or("");
    EXPECT_EQ(written.size(), 10240U);  // never more than the limit stays
  }
  // The same file for both streams is one descriptor: nothing overwritten.
  const std::string both = (scratch / "both").string();
  const solo_outcome shared =
      run_solo({"--quiet", "--stdout=" + both, "--stderr=" + both, "--stdin=/dev/null",
                support::fixture_file("show"), "echo"});
  expect_exit(shared.status, 0);
  EXPECT_EQ(scratch.read("both"), "error");
  // Two files of one folder (one device) are two files: each holds its own stream.
  scratch.write("in", "input");
  const std::string in = "--stdin=" + (scratch / "in").string();
  const solo_outcome apart = run_solo({"--quiet", "--stdout=" + (scratch / "stdout").string(),
                                       "--stderr=" + (scratch / "stderr").string(), in,
                                       support::fixture_file("show"), "echo"});
  expect_exit(apart.status, 0);
  EXPECT_EQ(scratch.read("stdout"), "input");
  EXPECT_EQ(scratch.read("stderr"), "error");
}

TEST(SoloEndToEnd, TheMetaFileHoldsTheResultAndOverwritesNothingElse) {
  const support::scratch_directory scratch("solo-meta");
  // A file of its own holds the result alone, whatever the program wrote into
  // it (the folder shown to the program, writable: solo's box shows a file
  // named as an argument read-only).
  const std::string meta = (scratch / "meta").string();
  const solo_outcome own =
      run_solo({"--quiet", "--meta=" + meta, "--dir=" + scratch.path().string() + ":rw", "/bin/sh",
                "-c", "printf '%200s' x > \"$0\" || echo cannot write \"$0\" >&2; ", meta});
  expect_exit(own.status, 0);
  EXPECT_THAT(own.error, Not(HasSubstr("cannot write")))
      << "the program could not write the meta file";
  const std::string written = scratch.read("meta").value_or("");
  EXPECT_EQ(written.rfind("verdict: ok\n", 0), 0U) << written;
  EXPECT_EQ(written.find("  "), std::string::npos) << written;  // none of the program's spaces
  // A meta file that is solo's standard error is appended to: what the caller
  // wrote there before stays.
  const solo_outcome shared =
      run_solo({"--quiet", "--meta=/dev/stderr", support::fixture_file("exit_with"), "0"}, 60s,
               {"/bin/sh", "-c", "echo before >&2; exec \"$@\"", "sh"});
  expect_exit(shared.status, 0);
  EXPECT_EQ(shared.error.rfind("before\nverdict: ok\n", 0), 0U) << shared.error;
  // Standard error on a regular file: the report written there after the
  // meta file follows it instead of overwriting it.
  const std::string both = (scratch / "both").string();
  const solo_outcome in_a_file =
      run_solo({"--meta=/dev/stderr", support::fixture_file("exit_with"), "0"}, 60s,
               {"/bin/sh", "-c", "exec 2>\"$0\"; exec \"$@\"", both});
  expect_exit(in_a_file.status, 0);
  const std::string report = scratch.read("both").value_or("");
  EXPECT_EQ(report.rfind("verdict: ok\n", 0), 0U) << report;
  EXPECT_NE(report.find("Program successfully terminated"), std::string::npos) << report;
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

// The bytes of the blocks a file holds on the disk; -1 without the file.
long long blocks_of(const std::string& path) {
  struct stat file {};
  return ::stat(path.c_str(), &file) == 0 ? static_cast<long long>(file.st_blocks) * 512 : -1;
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
  for (const auto& c : cases) {
    for (const bool own_file : {false, true}) {
      SCOPED_TRACE(std::string(c.mode) + (own_file ? " in its own file" : " in standard output"));
      const std::string program = std::string("attack ") + c.mode + (own_file ? " " + own : "");
      const std::string& file = own_file ? own : out;
      ::unlink(file.c_str());
      // Its own file is in the scratch folder, shown to it writable.
      const std::string shown = "--dir=" + scratch.path().string() + ":rw";
      const metered_run limited = run_with_meta(
          scratch, {"--output-limit=1M", "--stdout=" + out, shown}, words_of(program));
      EXPECT_EQ(value_of(limited.meta, "exit-code"), std::to_string(c.refusal));
      EXPECT_LE(blocks_of(file), 1 << 20);
      ::unlink(file.c_str());
      const metered_run free =
          run_with_meta(scratch, {"--stdout=" + out, shown}, words_of(program));
      EXPECT_EQ(value_of(free.meta, "verdict"), "ok");
      EXPECT_GE(blocks_of(file), 64 << 20);
    }
  }
}

// io_uring carries operations past every check of the system calls: its
// fallocate keeping the size would allocate past the output limit. The
// program finds no io_uring, with or without a limit, and allocates nothing.
// (Checked to fail without the refusal: 512 MiB went onto the disk under a
// limit of 1 MiB, the verdict ok.)
TEST(SoloEndToEnd, OutputLimitHoldsAgainstIoUring) {
  const support::scratch_directory scratch("solo-io-uring");
  const std::string out = (scratch / "out").string();
  const std::string own = (scratch / "own").string();
  for (const bool own_file : {false, true}) {
    SCOPED_TRACE(own_file ? "in its own file" : "in standard output");
    const std::string& file = own_file ? own : out;
    ::unlink(file.c_str());
    // Its own file is in the scratch folder, shown to it writable.
    const metered_run run = run_with_meta(
        scratch,
        {"--output-limit=1M", "--stdout=" + out, "--dir=" + scratch.path().string() + ":rw"},
        words_of(std::string("attack io_uring_fallocate") + (own_file ? " " + own : "")));
    EXPECT_EQ(value_of(run.meta, "exit-code"), std::to_string(ENOSYS));
    EXPECT_LE(blocks_of(file), 1 << 20);
    ::unlink(file.c_str());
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

TEST(SoloEndToEnd, ItsOwnStopAtTheWallComesBeforeAnOutputPassedEarlier) {
  // The program writes past the output limit (SIGXFSZ ignored), then sleeps:
  // only solo's own stop tells that the wall-clock limit ended it. A machine
  // so slow or loaded that the limit came before the write tries again with
  // a longer one.
  const support::scratch_directory scratch("solo-wall-output");
  for (const char* wall : {"--wall=300ms", "--wall=3s", "--wall=30s"}) {
    SCOPED_TRACE(wall);
    const metered_run run = run_with_meta(
        scratch, {wall, "--output-limit=1K", "--stdout=" + (scratch / "out").string()},
        {"/bin/sh", "-c", "trap '' XFSZ; printf '%2000s' x; exec \"$0\"",
         support::fixture_file("sleeper")});
    expect_exit(run.outcome.status, 122);
    EXPECT_EQ(value_of(run.meta, "verdict"), "wall-limit");
    if (!scratch.read("out").value_or("").empty()) break;
  }
  EXPECT_EQ(scratch.read("out").value_or("").size(), 1024U);
}

TEST(SoloEndToEnd, AnInheritedCpuLimitsKillIsATimeLimit) {
  if (const std::string emulated = support::emulated_processor(); !emulated.empty()) {
    GTEST_SKIP() << "emulated processor (" << emulated
                 << "): solo's own start takes much of the inherited second of CPU";
  }
  const support::scratch_directory scratch("solo-inherited-cpu");
  {
    // The outer judge's soft limit of 1 s sends the program SIGXCPU.
    const metered_run run = run_with_meta(scratch, {}, words_of("spin"), {"prlimit", "--cpu=1:2"});
    expect_exit(run.outcome.status, 121);
    EXPECT_EQ(value_of(run.meta, "verdict"), "time-limit");
    EXPECT_THAT(run.outcome.error, HasSubstr("Time limit exceeded\n"
                                             "Program failed to terminate within 1.00 sec\n"));
  }
  {
    // Reproduced, it is the same signal at once: solo has the same limit.
    const metered_run run =
        run_with_meta(scratch, {"--reproduce"}, words_of("spin"), {"prlimit", "--cpu=1:2"});
    expect_signal(run.outcome.status, SIGXCPU);
    EXPECT_EQ(value_of(run.meta, "verdict"), "time-limit");
  }
  {
    // A program that ignores SIGXCPU runs on to the hard limit, whose SIGKILL
    // is reproduced at once too: a spin would meet solo's own soft limit
    // first and end by SIGXCPU.
    const metered_run run =
        run_with_meta(scratch, {"--reproduce"},
                      {"/bin/sh", "-c", "trap '' XCPU; exec \"$0\"", support::fixture_file("spin")},
                      {"prlimit", "--cpu=1:2"});
    expect_signal(run.outcome.status, SIGKILL);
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
    // A wall-clock limit sleeps: still there a second after its account is
    // written (and its report printed), however slow the machine, until the
    // outer judge's kill.
    const std::string meta = (scratch / "wall-meta").string();
    const interruption_plan outer_kill{
        .signal = SIGKILL, .ready = meta, .ready_written = true, .after_ready = 1s};
    solo_outcome outcome = run_solo(
        {"--reproduce", "--wall=200ms", "--meta=" + meta, support::fixture_file("sleeper")}, 60s,
        {}, outer_kill);
    expect_signal(outcome.status, SIGKILL);
    EXPECT_THAT(outcome.error, HasSubstr("Simulating wall-clock limit"));
  }
}

}  // namespace
