// The groups' life in a plain directory standing in for a place of groups:
// what is left there by whom, and a set-up that fails half-way.

#include "platform/memory_cgroup.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "platform/cgroup_text.h"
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
  char* text = failure_text(failure);
  EXPECT_EQ(std::string(text), failure.file + ": No such file or directory");
  free(text);
}

}  // namespace
}  // namespace platform
