// The program's own root: what a judge's layout shows the program and what
// it hides, what a root caller's program may no longer do, the caller's
// further paths, and that a box that cannot be made fails the start unless
// the kernel refuses namespaces for good. Each runs in the box and on a host
// that refuses the box as a kernel that forbids it does.

#include <gtest/gtest.h>
#include <sched.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/root_secrets.h"
#include "run_on_host.h"
#include "scratch_directory.h"

namespace invoke_test {
namespace {

// Exit codes of box_probe for a failed call: 10 + errno.
constexpr std::uint32_t failed_with(int error) { return 10u + static_cast<std::uint32_t>(error); }

// A judge's files: tests/01.in and tests/01.ans beside the submission's
// working directory sub.
struct judge_layout {
  support::scratch_directory scratch{"box-judge"};
  std::filesystem::path root = std::filesystem::canonical(scratch.path());
  std::filesystem::path input = root / "tests" / "01.in";
  std::filesystem::path answer = root / "tests" / "01.ans";
  std::filesystem::path sub = root / "sub";
  judge_layout() {
    std::filesystem::create_directories(root / "tests");
    std::filesystem::create_directories(sub);
    support::write_file(input, "2 2\n");
    support::write_file(answer, "4\n");
    // Readable and writable by whichever account runs the tests.
    std::filesystem::permissions(sub, std::filesystem::perms::all);
  }
};

class BoxRoot : public BoxedOrRefused {
 protected:
  static run_record probe(const std::string& arguments, const std::filesystem::path& directory,
                          invoke_params params = no_limits()) {
    return run(fixture("box_probe " + arguments), params, nullptr, directory.c_str());
  }
};

INSTANTIATE_TEST_SUITE_P(BoxedOrRefused, BoxRoot, testing::Bool(),
                         [](const testing::TestParamInfo<bool>& info) {
                           return info.param ? "boxed" : "refused";
                         });

TEST_P(BoxRoot, TheAnswersBesideTheWorkingDirectoryAreNeitherReadNorWritten) {
  const judge_layout judge;
  const std::uint32_t hidden = boxed() ? failed_with(ENOENT) : 0u;
  // By its absolute path too, though not as an argument that names it.
  std::string absolute = "+";
  absolute += judge.answer.string();
  for (const std::string kind : {"read", "write", "remove"}) {
    for (const std::string& answer : {std::string("../tests/01.ans"), absolute}) {
      const run_record record = probe(kind + " " + answer, judge.sub);
      ASSERT_EQ(record.result.outcome, INVOKE_OK) << record.text;
      EXPECT_EQ(record.result.exit_code, hidden) << kind << " " << answer;
      if (!boxed() && kind == "remove") support::write_file(judge.answer, "4\n");
    }
  }
  // Its own working directory it may write, also under the Landlock rules
  // of a memory limit.
  EXPECT_EQ(probe("write made_here", judge.sub).result.exit_code, 0u);
  EXPECT_TRUE(std::filesystem::exists(judge.sub / "made_here"));
  invoke_params limited = no_limits();
  limited.memory_limit = 64u << 20;
  EXPECT_EQ(probe("write made_under_a_limit", judge.sub, limited).result.exit_code, 0u);
  EXPECT_TRUE(std::filesystem::exists(judge.sub / "made_under_a_limit"));
}

// A file named as an argument is shown alone, read-only; its neighbour not.
TEST_P(BoxRoot, AnInputNamedByItsPathIsShownWithoutItsFolder) {
  const judge_layout judge;
  const run_record input = probe("read " + judge.input.string(), judge.sub);
  EXPECT_EQ(input.result.exit_code, 0u) << input.text;
  const run_record answer =
      probe("read +" + judge.answer.string() + " " + judge.input.string(), judge.sub);
  EXPECT_EQ(answer.result.exit_code, boxed() ? failed_with(ENOENT) : 0u);
  const run_record written =
      probe("write " + judge.input.string() + " " + judge.input.string(), judge.sub);
  EXPECT_EQ(written.result.exit_code, boxed() ? failed_with(EROFS) : 0u);
}

// As root: no capability in the program, in its box or not, so nothing can
// be unmounted; the host's name stays. Unprivileged: none in effect.
TEST_P(BoxRoot, TheProgramHoldsNoPrivilege) {
  const judge_layout judge;
  const run_record caps = probe("caps", judge.sub);
  if (geteuid() == 0) {
    EXPECT_EQ(caps.result.exit_code, 0u);
  } else {
    EXPECT_NE(caps.result.exit_code, 1u);  // a user namespace's bounding set may stay full
  }
  EXPECT_EQ(probe("umount /proc", judge.sub).result.exit_code, failed_with(EPERM));
  char before[256] = {};
  gethostname(before, sizeof before - 1);
  const run_record renamed = probe("hostname box-renamed-it", judge.sub);
  EXPECT_EQ(renamed.result.outcome, INVOKE_OK);
  char after[256] = {};
  gethostname(after, sizeof after - 1);
  EXPECT_STREQ(before, after);
  if (geteuid() == 0 && boxed()) {
    // Through the idmapping: refused; where /etc cannot be idmapped:
    // covered (refused or empty, as the cover's mount allows), never read.
    const std::uint32_t shadow = probe("content /etc/shadow", judge.sub).result.exit_code;
    if (platform::can_idmap("/etc")) {
      EXPECT_EQ(shadow, failed_with(EACCES));
    } else {
      EXPECT_NE(shadow, 1u);
    }
    EXPECT_EQ(probe("content /etc/passwd", judge.sub).result.exit_code, 1u);
  }
}

// Where /etc cannot be idmapped, what others may not read there is covered
// (a file by the null device: it opens, and holds nothing).
TEST_P(BoxRoot, AsRootWhatOnlyRootMayReadIsHiddenWithoutAnIdmappingToo) {
  if (geteuid() != 0 || !boxed()) GTEST_SKIP() << "a root caller's box";
  const judge_layout judge;
  invoke_entry::start_conditions conditions = as_probed();
  conditions.on.etc_idmappable = false;
  const auto content = [&](const char* path) {
    return run_on(conditions, fixture(std::string("box_probe content ") + path), no_limits(),
                  nullptr, judge.sub.c_str());
  };
  const run_record shadow = content("/etc/shadow");
  const run_record passwd = content("/etc/passwd");
  EXPECT_EQ(shadow.result.outcome, INVOKE_OK) << shadow.text;
  EXPECT_NE(shadow.result.exit_code, 1u);
  EXPECT_EQ(passwd.result.exit_code, 1u);
}

TEST_P(BoxRoot, AUnixSocketByPathOutsideIsOutOfReach) {
  const judge_layout judge;
  const std::string path = (judge.root / "listener").string();
  const int listener = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(listener, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  ASSERT_LT(path.size(), sizeof address.sun_path);
  path.copy(address.sun_path, path.size());
  ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  chmod(path.c_str(), 0777);
  ASSERT_EQ(listen(listener, 4), 0);
  const run_record record = probe("unix " + path, judge.sub);
  EXPECT_EQ(record.result.exit_code, boxed() ? failed_with(ENOENT) : 0u);
  close(listener);
}

TEST_P(BoxRoot, AScriptUnderTmpNamedByItsPathRuns) {
  if (access("/usr/bin/python3", X_OK) != 0) GTEST_SKIP() << "no python3";
  char pattern[] = "/tmp/box-python-XXXXXX";
  ASSERT_NE(mkdtemp(pattern), nullptr);
  const std::string directory = pattern;
  chmod(directory.c_str(), 0755);
  const std::string script = directory + "/sol.py";
  support::write_file(script, "import sys\nsys.exit(7)\n");
  chmod(script.c_str(), 0644);
  const run_record record = run("/usr/bin/python3 " + script, no_limits());
  std::filesystem::remove_all(directory);
  EXPECT_EQ(record.result.outcome, INVOKE_OK) << record.text;
  EXPECT_EQ(record.result.exit_code, 7u);
}

TEST_P(BoxRoot, FurtherPathsAreShownReadOnlyOrWritable) {
  const judge_layout judge;
  std::filesystem::create_directories(judge.root / "shared");
  std::filesystem::create_directories(judge.root / "out");
  std::filesystem::permissions(judge.root / "shared", std::filesystem::perms::all);
  std::filesystem::permissions(judge.root / "out", std::filesystem::perms::all);
  const invoke_path paths[] = {{"../shared", 0}, {"../out", INVOKE_PATH_WRITABLE}};
  invoke_params params = no_limits();
  params.flags = INVOKE_PATHS;
  params.paths = paths;
  params.path_count = 2;
  const run_record read_only = probe("write ../shared/x", judge.sub, params);
  EXPECT_EQ(read_only.result.exit_code, boxed() ? failed_with(EROFS) : 0u) << read_only.text;
  const run_record writable = probe("write ../out/x", judge.sub, params);
  EXPECT_EQ(writable.result.exit_code, 0u) << writable.text;
  EXPECT_TRUE(std::filesystem::exists(judge.root / "out" / "x"));
  params.memory_limit = 64u << 20;
  EXPECT_EQ(probe("write ../out/y", judge.sub, params).result.exit_code, 0u);
  EXPECT_EQ(probe("write ../shared/y", judge.sub, params).result.exit_code == 0u, !boxed());
  // Still hidden: what the caller did not name.
  EXPECT_EQ(probe("read ../tests/01.in", judge.sub, params).result.exit_code,
            boxed() ? failed_with(ENOENT) : 0u);
}

TEST_P(BoxRoot, AMissingFurtherPathFailsTheStartWithItsName) {
  const judge_layout judge;
  const invoke_path paths[] = {{"../no-such-folder", 0}};
  invoke_params params = no_limits();
  params.flags = INVOKE_PATHS;
  params.paths = paths;
  params.path_count = 1;
  const run_record record = probe("pid", judge.sub, params);
  if (!boxed()) return;  // refused: the box, and so its paths, never come to be
  EXPECT_EQ(record.result.outcome, INVOKE_FAILED);
  EXPECT_NE(record.text.find("../no-such-folder"), std::string::npos) << record.text;
  EXPECT_EQ(record.error, ENOENT);
}

TEST_P(BoxRoot, SharingTheFilesKeepsTheCallersView) {
  const judge_layout judge;
  invoke_params params = no_limits();
  params.flags = INVOKE_SHARE_FILES;
  EXPECT_EQ(probe("read ../tests/01.ans", judge.sub, params).result.exit_code, 0u);
  const run_record own = probe("pid", judge.sub, params);
  EXPECT_EQ(own.result.exit_code, boxed() ? 2u : own.result.exit_code);
}

// A box that cannot be made: only a refusal for good goes on without it.
TEST(BoxFailure, AMomentsShortageFailsTheStartInsteadOfARunWithoutTheBox) {
  invoke_entry::start_conditions short_of_processes = as_probed();
  short_of_processes.trial.box_clone_error = EAGAIN;
  const run_record record = run_on(short_of_processes, fixture("box_probe pid"), no_limits());
  EXPECT_EQ(record.result.outcome, INVOKE_FAILED);
  EXPECT_EQ(record.error, EAGAIN);
  EXPECT_NE(record.text.find("namespaces"), std::string::npos) << record.text;
}

// What a child of this process met where it may make no namespace at all:
// its user namespace's every max_*_namespaces count set to 0, as an
// administrator forbids them (the kernel then fails the box's clone with
// ENOSPC). Its exit code: one of these, or `cannot_forbid`.
enum refused_box_check : int {
  all_held = 0,
  first_run_not_unboxed,
  refusal_not_remembered,
  later_run_tried_the_clone,
  required_box_gone_without,
  cannot_forbid = 99,
};

refused_box_check runs_where_namespaces_are_forbidden() {
  const uid_t uid = geteuid();
  if (unshare(CLONE_NEWUSER) != 0) return cannot_forbid;
  const std::string map = std::to_string(uid) + " " + std::to_string(uid) + " 1";
  std::ofstream("/proc/self/uid_map") << map;
  for (const char* kind : {"user", "pid", "mnt", "ipc", "net", "uts", "cgroup"}) {
    std::ofstream count(std::string("/proc/sys/user/max_") + kind + "_namespaces");
    count << "0\n";
    count.flush();
    if (!count) return cannot_forbid;
  }
  const run_record refused = run(fixture("box_probe pid"), no_limits());
  if (refused.result.outcome != INVOKE_OK || refused.result.exit_code == 2u) {
    return first_run_not_unboxed;
  }
  if (platform::probed_host().namespace_refusal == 0) return refusal_not_remembered;
  // Remembered: the next run does not try the clone, which would now fail
  // as a shortage does.
  invoke_entry::start_conditions short_of_processes = as_probed();
  short_of_processes.trial.box_clone_error = EAGAIN;
  if (run_on(short_of_processes, fixture("box_probe pid"), no_limits()).result.outcome !=
      INVOKE_OK) {
    return later_run_tried_the_clone;
  }
  // Unless the box is required.
  invoke_params required = no_limits();
  required.flags = INVOKE_REQUIRE_BOX;
  if (run(fixture("box_probe pid"), required).result.outcome != INVOKE_FAILED) {
    return required_box_gone_without;
  }
  return all_held;
}

TEST(BoxFailure, ARefusalGoesOnWithoutTheBoxAndIsRemembered) {
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) _exit(runs_where_namespaces_are_forbidden());
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status)) << "status " << status;
  if (WEXITSTATUS(status) == cannot_forbid) {
    GTEST_SKIP() << "no user namespace here whose namespaces could be forbidden";
  }
  EXPECT_EQ(WEXITSTATUS(status), all_held)
      << "1: the first run did not go on without its box; 2: the refusal was not remembered; "
         "3: a later run tried the clone; 4: a required box was gone without";
}

TEST(BoxFailure, ARequiredBoxIsNeverGoneWithout) {
  invoke_params required = no_limits();
  required.flags = INVOKE_REQUIRE_BOX;
  const run_record record = run_on(without_namespaces(), fixture("box_probe pid"), required);
  EXPECT_EQ(record.result.outcome, INVOKE_FAILED);
  EXPECT_EQ(record.error, EPERM);
}

TEST(BoxFailure, AMountOfTheRootThatFailsFailsTheStart) {
  invoke_entry::start_conditions failing = as_probed();
  failing.trial.failing_root_step = "/usr";
  const run_record record = run_on(failing, fixture("box_probe pid"), no_limits());
  EXPECT_EQ(record.result.outcome, INVOKE_FAILED);
  EXPECT_NE(record.text.find("/usr"), std::string::npos) << record.text;
  EXPECT_EQ(run(fixture("box_probe pid"), no_limits()).result.exit_code, 2u);
}

}  // namespace
}  // namespace invoke_test
