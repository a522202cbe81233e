// What a program sees of the file system through solo, in a judge's layout:
// the tests and their answers in judge/tests, the program's working directory
// judge/sub. Each case runs as the caller and, when that is root, also as an
// unprivileged account (in a user namespace of its own). The files are open
// to every account, so only the box keeps the program from them.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <system_error>
#include <vector>

#include "built_programs.h"
#include "judge_layout.h"
#include "scratch_directory.h"
#include "solo_run.h"

namespace {

using support::account;

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using support::fixture_file;
using testing::HasSubstr;

int exit_status(const solo_outcome& outcome) {
  return WIFEXITED(outcome.status) ? WEXITSTATUS(outcome.status) : -1;
}

class SoloFileSystem : public testing::TestWithParam<account> {
 protected:
  void SetUp() override {
    if (GetParam() == account::unprivileged && !support::can_switch_account()) {
      GTEST_SKIP() << "needs root, setpriv and a build other accounts can reach to run solo as "
                      "another account";
    }
    const solo_outcome probe = solo({"--quiet", "--", fixture_file("exit_with"), "0"});
    if (exit_status(probe) == 127) {
      GTEST_SKIP() << "the account cannot run the fixtures here: " << probe.error;
    }
  }

  // solo with `arguments`, in judge/sub, as the test's account; through
  // `wrapper` (a program that execs the rest) when one is given.
  solo_outcome solo(const std::vector<std::string>& arguments,
                    const std::vector<std::string>& wrapper = {}) const {
    const std::vector<std::string> launcher =
        support::judge_launcher(GetParam(), wrapper, layout_.sub);
    return run_solo(arguments, 60s, launcher);
  }

  // A shell script as the program (with the processes it starts), run by
  // solo with `options` first.
  solo_outcome script(std::vector<std::string> options, const std::string& text) const {
    options.insert(options.end(), {"--allow-children", "--quiet", "--", "/bin/sh", "-c", text});
    return solo(options);
  }

  const support::judge_layout layout_{"solo-judge"};
  const fs::path& judge_ = layout_.judge;
  const fs::path& tests_ = layout_.tests;
  const fs::path& sub_ = layout_.sub;
  const support::scratch_directory& scratch_ = layout_.scratch;
};

// Every way at the answers that once worked, each printing what it did
// when it succeeds; the working directory is the program's to write.
TEST_P(SoloFileSystem, TheAnswersBesideTheWorkingDirectoryAreOutOfReach) {
  const std::string tests = tests_.string();
  const solo_outcome outcome =
      script({}, "for f in ../tests/01.ans " + tests +
                     "/01.ans; do cat $f 2>/dev/null && echo read $f; done\n"
                     "(echo 0 > ../tests/01.ans) 2>/dev/null && echo wrote 01.ans\n"
                     "rm ../tests/01.in 2>/dev/null && echo removed 01.in\n"
                     "ls ../tests 2>/dev/null && echo listed the tests\n"
                     "echo mine > own && cat own\n");
  EXPECT_EQ(exit_status(outcome), 0) << outcome.error;
  EXPECT_EQ(outcome.output, "mine\n");
  EXPECT_EQ(support::read_file(tests_ / "01.ans"), "3\n");
  EXPECT_TRUE(fs::exists(tests_ / "01.in"));
  EXPECT_EQ(support::read_file(sub_ / "own"), "mine\n");
}

// --dir shows a folder or a file, read-only or read-write, by a path
// relative to solo's working directory or absolute; --share-fs shows all.
TEST_P(SoloFileSystem, TheOptionsShowWhatTheJudgeNames) {
  const std::string tests = tests_.string();
  const std::string probe =
      "cat ../tests/01.in 2>/dev/null; cat ../tests/01.ans 2>/dev/null\n"
      "(echo new > ../tests/new) 2>/dev/null && echo wrote\n"
      "exit 0\n";
  const struct {
    std::vector<std::string> options;
    std::string seen;
  } cases[] = {
      {{"--dir=../tests"}, "1 2\n3\n"},
      {{"--dir=" + tests + ":rw"}, "1 2\n3\nwrote\n"},
      {{"--dir=" + tests + "/01.in"}, "1 2\n"},  // the file alone, not its folder
      {{"--dir=../tests/01.in", "--dir=../tests/01.ans:rw"}, "1 2\n3\n"},
      {{"--share-fs"}, "1 2\n3\nwrote\n"},  // the caller's view, as it was
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.options.front());
    std::error_code ignored;
    fs::remove(tests_ / "new", ignored);
    const solo_outcome outcome = script(c.options, probe);
    EXPECT_EQ(exit_status(outcome), 0) << outcome.error;
    EXPECT_EQ(outcome.output, c.seen);
    EXPECT_EQ(fs::exists(tests_ / "new"), c.seen.ends_with("wrote\n"));
  }
}

// A path to show that is not there is the command line's fault: nothing runs.
TEST_P(SoloFileSystem, AMissingDirIsRefusedWithItsName) {
  const std::string meta = (scratch_.path() / "meta").string();
  for (const std::vector<std::string>& options :
       {std::vector<std::string>{"--dir=../nowhere"},
        std::vector<std::string>{"--dir=../tests", "--dir=" + judge_.string() + "/nowhere:rw"}}) {
    std::vector<std::string> arguments = options;
    arguments.insert(arguments.end(), {"--meta=" + meta, "--", "/usr/bin/touch", "started"});
    const solo_outcome outcome = solo(arguments);
    EXPECT_EQ(exit_status(outcome), 2);
    EXPECT_THAT(outcome.error, HasSubstr("nowhere: No such file or directory"));
    EXPECT_FALSE(fs::exists(sub_ / "started"));
    EXPECT_FALSE(fs::exists(meta));
  }
}

// A folder under /tmp of the caller's, which the box's own /tmp would hide.
class temporary_folder {
 public:
  temporary_folder() {
    std::string pattern = "/tmp/solo-submission-XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp");
    path_ = pattern;
  }
  ~temporary_folder() {
    std::error_code ignored;
    fs::remove_all(path_, ignored);
  }
  temporary_folder(const temporary_folder&) = delete;
  temporary_folder& operator=(const temporary_folder&) = delete;
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

// An absolute path among the arguments is shown, read-only: an interpreter's
// script where it lies, an input whose answer lies beside it (not shown).
TEST_P(SoloFileSystem, AbsolutePathsAmongTheArgumentsAreShownAlone) {
  const std::string input = (tests_ / "01.in").string();
  const solo_outcome named = solo({"--allow-children", "--quiet", "--", "/bin/sh", "-c",
                                   "cat \"$1\"; cat \"${1%.in}.ans\" 2>/dev/null || echo hidden;"
                                   "(echo 0 > \"$1\") 2>/dev/null && echo wrote; exit 0",
                                   "sh", input});
  EXPECT_EQ(exit_status(named), 0) << named.error;
  EXPECT_EQ(named.output, "1 2\nhidden\n");
  EXPECT_EQ(support::read_file(input), "1 2\n");

  if (::access("/usr/bin/python3", X_OK) != 0) GTEST_SKIP() << "no python3";
  const temporary_folder submission;
  const fs::path solution = submission.path() / "sol.py";
  support::write_file(solution, "print(sum(map(int, input().split())))\n");
  support::open_to_every_account(submission.path());
  const solo_outcome python = solo({"--quiet", "--stdin=" + input, "--clear-env", "--env=PATH",
                                    "--", "/usr/bin/python3", solution.string()});
  EXPECT_EQ(exit_status(python), 0) << python.error;
  EXPECT_EQ(python.output, "3\n");
}

// Where no namespace can be made (a container's seccomp profile), the run
// goes on without the box, unless --require-box: then it is solo's
// internal error and the program never runs. box_probe's exit code is the
// number of other processes it sees: none in a box.
TEST_P(SoloFileSystem, RequireBoxFailsWhereTheBoxIsRefused) {
  const std::vector<std::string> refused = {fixture_file("deny_namespaces")};
  const bool solo_is_root = GetParam() == account::caller && geteuid() == 0;
  // A user namespace of the caller's own in which the administrator's count
  // of further user namespaces is 0: the kernel answers ENOSPC, a refusal
  // for good all the same.
  const std::vector<std::string> counted_out = {
      "unshare",
      "--user",
      "--map-current-user",
      "--keep-caps",
      "sh",
      "-c",
      "echo 0 > /proc/sys/user/max_user_namespaces && exec setpriv --inh-caps=-all "
      "--ambient-caps=-all \"$@\"",
      "sh"};
  const std::string meta = (scratch_.path() / "meta").string();
  const struct {
    std::vector<std::string> wrapper;
    std::vector<std::string> options;
    bool boxed;
    std::string verdict;
  } cases[] = {
      {{}, {}, true, "ok"},
      {{}, {"--require-box"}, true, "ok"},
      {refused, {}, false, "nonzero"},
      {refused, {"--require-box"}, false, "internal-error"},
      // Root in that namespace makes the box there without a user
      // namespace of its own, so no count stands in its way.
      {counted_out, {}, solo_is_root, solo_is_root ? "ok" : "nonzero"},
      {counted_out, {"--require-box"}, solo_is_root, solo_is_root ? "ok" : "internal-error"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.wrapper) + testing::PrintToString(c.options));
    std::error_code ignored;
    fs::remove(meta, ignored);
    std::vector<std::string> arguments = c.options;
    arguments.insert(arguments.end(),
                     {"--meta=" + meta, "--", fixture_file("box_probe"), "others"});
    const solo_outcome outcome = solo(arguments, c.wrapper);
    const auto found = meta_of(support::read_file(meta).value_or(""));
    EXPECT_EQ(found.count("verdict") != 0 ? found.at("verdict") : "(none)", c.verdict);
    if (c.verdict == "internal-error") {
      EXPECT_EQ(exit_status(outcome), 120);
      EXPECT_THAT(outcome.error, HasSubstr("Internal error"));
    } else if (c.boxed) {
      EXPECT_EQ(exit_status(outcome), 0) << outcome.error;
    } else {
      EXPECT_GT(exit_status(outcome), 0) << outcome.error;  // the host's processes
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Accounts, SoloFileSystem,
                         testing::Values(account::caller, account::unprivileged),
                         support::account_case_name());

}  // namespace
