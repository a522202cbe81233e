// The groups' life in a plain directory standing in for a place of groups:
// what is left there by whom, and a set-up that fails half-way.

#include "platform/memory_cgroup.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <iterator>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "platform/cgroup_text.h"
#include "platform/error_text.h"
#include "scratch_directory.h"

namespace platform {
namespace {

std::uint64_t own_start_time() {
  const auto stat = support::read_file("/proc/self/stat");
  return stat ? process_start_time(*stat).value_or(0) : 0;
}

// (The deep one checked to fail with removal by full paths: it stayed.)
TEST(MemoryGroupPlace, StaleGroupsAreRemovedOthersStay) {
  const support::scratch_directory site("memory-group-site");
  const auto make = [&](const std::string& name) {
    std::filesystem::create_directory(site / name);
    return site / name;
  };
  // This process under an earlier start time: a process that is gone.
  const auto gone = make(run_group_name({getpid(), own_start_time() + 1}, 0, 1));
  const auto gone_busy = make(run_group_name({getpid(), own_start_time() + 2}, 0, 2));
  support::write_file(gone_busy / "held", "");  // stands for a group with processes
  const auto mine = make(run_group_name({getpid(), own_start_time()}, 0, 3));
  const auto init = make(run_group_name({1,
                                         [] {
                                           const auto stat = support::read_file("/proc/1/stat");
                                           return process_start_time(*stat).value_or(0);
                                         }()},
                                        0, 4));
  const auto foreign = make("invoke-something-else");
  // Stale, deeper than PATH_MAX: removed by descriptors, one name at a time.
  const auto deep = make(run_group_name({getpid(), own_start_time() + 3}, 0, 5));
  {
    const std::string long_name(200, 'd');
    int at = open(deep.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    for (int depth = 0; depth < 30 && at >= 0; ++depth) {
      ASSERT_EQ(mkdirat(at, long_name.c_str(), 0755), 0);
      const int below = openat(at, long_name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
      close(at);
      at = below;
    }
    ASSERT_GE(at, 0);
    close(at);
  }

  remove_stale_groups(site.path().string());
  EXPECT_FALSE(std::filesystem::exists(gone));
  EXPECT_FALSE(std::filesystem::exists(deep));
  EXPECT_TRUE(std::filesystem::exists(gone_busy));
  EXPECT_TRUE(std::filesystem::exists(mine));
  EXPECT_TRUE(std::filesystem::exists(init));
  EXPECT_TRUE(std::filesystem::exists(foreign));
}

// A place where a group's directory can be made but is no group: the step
// that fails is named, and nothing is left.
TEST(MemoryGroupPlace, SetUpFailingHalfWayNamesTheFileAndLeavesNothing) {
  const support::scratch_directory site("memory-group-site");
  for (const cgroup_version version : {cgroup_version::v1, cgroup_version::v2}) {
    cgroup_failure failure;
    const auto group = memory_cgroup::make_in({version, site.path().string()}, 64 << 20, failure);
    EXPECT_EQ(group, nullptr);
    EXPECT_EQ(failure.error, ENOENT);
    // The first control file it needed, in the group it had made.
    const std::string group_prefix = site.path().string() + "/invoke-";
    EXPECT_EQ(failure.file.rfind(group_prefix, 0), 0u) << failure.file;
    EXPECT_NE(failure.file.find("/memory."), std::string::npos) << failure.file;
    EXPECT_TRUE(std::filesystem::is_empty(site.path()));
  }
  cgroup_failure failure{site.path().string() + "/memory.max", ENOENT};
  char* text = failure_text(failure.file, failure.error);
  EXPECT_EQ(std::string(text), failure.file + ": No such file or directory");
  free(text);
}

// A group's set-up as the kernel's files show it, each kind of hierarchy
// and each optional feature present or not; here the files are plain ones,
// written at their start as the kernel takes a write.
struct set_up_case {
  const char* name;
  cgroup_version version;
  std::vector<std::pair<std::string, std::string>> files;  // present before, and their text
  std::vector<std::pair<std::string, std::string>> after;  // the settings' text after
};

void PrintTo(const set_up_case& c, std::ostream* out) { *out << c.name; }

class GroupSetUp : public testing::TestWithParam<set_up_case> {};

TEST_P(GroupSetUp, WritesTheLimitAndEveryFeatureTheKernelHas) {
  const set_up_case& c = GetParam();
  const support::scratch_directory site("memory-group-site");
  const std::string directory = (site / "group").string();
  std::filesystem::create_directory(directory);
  for (const auto& [name, text] : c.files) support::write_file(directory + "/" + name, text);
  cgroup_failure failure;
  const auto group = memory_cgroup::set_up(c.version, directory, 64 << 20, failure);
  EXPECT_NE(group, nullptr) << failure.file;
  EXPECT_EQ(failure.error, 0);
  for (const auto& [name, text] : c.after) {
    EXPECT_EQ(support::read_file(directory + "/" + name).value_or("(none)"), text) << name;
  }
}

const std::pair<std::string, std::string> v2_files[] = {
    {"memory.current", "0\n"}, {"memory.stat", ""}, {"memory.events", "oom_kill 0\n"},
    {"cgroup.procs", ""},      {"memory.max", ""},
};
const std::pair<std::string, std::string> v1_files[] = {
    {"memory.usage_in_bytes", "0\n"}, {"memory.stat", ""},       {"cgroup.procs", ""},
    {"memory.limit_in_bytes", ""},    {"memory.swappiness", ""},
};

std::vector<std::pair<std::string, std::string>> files_of(
    const std::pair<std::string, std::string> (&common)[5],
    std::vector<std::pair<std::string, std::string>> more) {
  more.insert(more.begin(), std::begin(common), std::end(common));
  return more;
}

INSTANTIATE_TEST_SUITE_P(
    Table, GroupSetUp,
    testing::Values(
        set_up_case{
            "v2",
            cgroup_version::v2,
            files_of(v2_files, {{"memory.swap.max", ""}, {"memory.oom.group", ""}}),
            {{"memory.max", "67108864"}, {"memory.swap.max", "0"}, {"memory.oom.group", "1"}}},
        // No swap accounting and no group kill in this kernel: left out.
        set_up_case{"v2_without_swap_and_group_kill",
                    cgroup_version::v2,
                    files_of(v2_files, {}),
                    {{"memory.max", "67108864"}, {"memory.swap.max", "(none)"}}},
        set_up_case{"v1",
                    cgroup_version::v1,
                    files_of(v1_files, {{"memory.memsw.limit_in_bytes", ""},
                                        {"memory.oom_control", "oom_kill_disable 0\n"}}),
                    {{"memory.limit_in_bytes", "67108864"},
                     {"memory.memsw.limit_in_bytes", "67108864"},
                     {"memory.swappiness", ""},
                     {"memory.oom_control", "oom_kill_disable 0\n"}}},
        // Without swap accounting swappiness 0 keeps the group off swap; a
        // killer switched off in the parent, and so in the group, is
        // switched on ("0" written at the start of the file).
        set_up_case{"v1_without_swap_accounting_killer_off",
                    cgroup_version::v1,
                    files_of(v1_files, {{"memory.oom_control", "oom_kill_disable 1\n"}}),
                    {{"memory.limit_in_bytes", "67108864"},
                     {"memory.memsw.limit_in_bytes", "(none)"},
                     {"memory.swappiness", "0"},
                     {"memory.oom_control", "0om_kill_disable 1\n"}}}),
    [](const auto& info) { return std::string(info.param.name); });

// v1 keeps the buffers of TCP sockets apart from the usage: a reading adds
// those the group holds now, never their peak, or buffers that the program
// has read back would count on for the rest of the run.
TEST(MemoryGroupPlace, AV1ReadingAddsTheSocketBuffersHeldNow) {
  const support::scratch_directory site("memory-group-site");
  const std::string directory = (site / "group").string();
  std::filesystem::create_directory(directory);
  for (const auto& [name, text] :
       files_of(v1_files, {{"memory.oom_control", "oom_kill_disable 0\n"},
                           {"memory.kmem.tcp.limit_in_bytes", ""},
                           {"memory.kmem.tcp.usage_in_bytes", "2097152\n"},
                           {"memory.kmem.tcp.max_usage_in_bytes", "31457280\n"}})) {
    support::write_file(directory + "/" + name, text);
  }
  support::write_file(directory + "/memory.usage_in_bytes", "1048576\n");
  cgroup_failure failure;
  const auto group = memory_cgroup::set_up(cgroup_version::v1, directory, 64 << 20, failure);
  ASSERT_NE(group, nullptr) << failure.file;
  EXPECT_EQ(support::read_file(directory + "/memory.kmem.tcp.limit_in_bytes"), "67108864");
  EXPECT_EQ(group->own_memory(), std::optional<std::uint64_t>(3 << 20));
}

// Each group this process makes is counted while it exists, so that a place
// holding only its own groups is not listed at every run: groups that are
// gone, those whose set-up failed among them, must be counted out again, or
// a stale group would be passed over from then on.
TEST(MemoryGroupPlace, AStaleGroupIsRemovedAfterSeveralFailedGroups) {
  const support::scratch_directory site("memory-group-site");
  for (int failed = 0; failed < 3; ++failed) {
    cgroup_failure failure;
    EXPECT_EQ(memory_cgroup::make_in({cgroup_version::v2, site.path().string()}, 64 << 20, failure),
              nullptr);
    EXPECT_NE(failure.error, 0);
  }
  const auto stale = site / run_group_name({getpid(), own_start_time() + 1}, 7, 8);
  std::filesystem::create_directory(stale);
  cgroup_failure failure;
  memory_cgroup::make_in({cgroup_version::v2, site.path().string()}, 64 << 20, failure);
  EXPECT_FALSE(std::filesystem::exists(stale));
}

}  // namespace
}  // namespace platform
