#include "platform/cgroup_text.h"

#include <gtest/gtest.h>

namespace platform {
namespace {

constexpr std::string_view mountinfo =
    "22 1 0:21 / /sys rw,nosuid - sysfs sysfs rw\n"
    "31 22 0:28 / /sys/fs/cgroup rw,relatime - tmpfs tmpfs rw,mode=755\n"
    "32 31 0:29 / /sys/fs/cgroup/cpu rw,relatime shared:7 - cgroup cgroup rw,cpu\n"
    "35 31 0:32 /jail /sys/fs/cgroup/mem\\040ory rw,relatime - cgroup cgroup rw,nosuid,memory\n"
    "41 31 0:38 / /sys/fs/cgroup/unified rw,relatime - cgroup2 cgroup2 rw\n";

TEST(CgroupText, FindsTheMountOfEachKind) {
  const auto v1 = find_cgroup_mount(mountinfo, cgroup_version::v1);
  ASSERT_TRUE(v1.has_value());
  EXPECT_EQ(v1->root, "/jail");
  EXPECT_EQ(v1->mount_point, "/sys/fs/cgroup/mem ory");  // \040 is a space
  const auto v2 = find_cgroup_mount(mountinfo, cgroup_version::v2);
  ASSERT_TRUE(v2.has_value());
  EXPECT_EQ(v2->mount_point, "/sys/fs/cgroup/unified");
  // A "memory" that is not among the options of a cgroup mount does not count.
  EXPECT_FALSE(
      find_cgroup_mount("1 0 0:1 / /memory rw - tmpfs memory rw,memory\n"
                        "2 0 0:2 / /x rw - cgroup cgroup rw,memory_x\n",
                        cgroup_version::v1));
  EXPECT_FALSE(find_cgroup_mount("garbage\n\n1 2 3\n", cgroup_version::v2));
}

TEST(CgroupText, FindsTheOwnGroupOfEachKind) {
  constexpr std::string_view own =
      "9:name=systemd:/\n4:cpu,memory:/process_api/a:b\n0::/user.slice/x.scope\n";
  EXPECT_EQ(own_cgroup_path(own, cgroup_version::v1), "/process_api/a:b");
  EXPECT_EQ(own_cgroup_path(own, cgroup_version::v2), "/user.slice/x.scope");
  EXPECT_FALSE(own_cgroup_path("4:memoryless:/a\n", cgroup_version::v1));
  EXPECT_FALSE(own_cgroup_path("4:memory:/a\n", cgroup_version::v2));
}

TEST(CgroupText, PlacesAGroupUnderItsMount) {
  const cgroup_mount whole{"/", "/sys/fs/cgroup/memory"};
  EXPECT_EQ(cgroup_directory(whole, "/"), "/sys/fs/cgroup/memory");
  EXPECT_EQ(cgroup_directory(whole, "/a/b"), "/sys/fs/cgroup/memory/a/b");
  const cgroup_mount part{"/jail", "/cg"};
  EXPECT_EQ(cgroup_directory(part, "/jail"), "/cg");
  EXPECT_EQ(cgroup_directory(part, "/jail/run"), "/cg/run");
  // Outside the mounted part, or climbing out of it: no directory.
  EXPECT_FALSE(cgroup_directory(part, "/jailbreak"));
  EXPECT_FALSE(cgroup_directory(part, "/other"));
  EXPECT_FALSE(cgroup_directory(whole, "/a/../../etc"));
}

TEST(CgroupText, ReadsListsAndKeyedValues) {
  EXPECT_TRUE(lists_word("cpuset cpu memory pids\n", "memory"));
  EXPECT_FALSE(lists_word("cpuset memoryx\n", "memory"));
  EXPECT_FALSE(lists_word("", "memory"));
  constexpr std::string_view events = "low 0\nhigh 0\nmax 12\noom 2\noom_kill 1\n";
  EXPECT_EQ(oom_kills(events), 1u);
  EXPECT_EQ(oom_kills("oom_kill_disable 0\nunder_oom 0\noom_kill 3\n"), 3u);
  EXPECT_FALSE(oom_kills("oom_kill_disable 0\nunder_oom 0\n"));
  EXPECT_EQ(keyed_value("oom 2\noom_kill 1\n", "oom"), 2u);
  EXPECT_TRUE(lists_only_process("42\n", 42));
  EXPECT_FALSE(lists_only_process("42\n43\n", 42));
  EXPECT_FALSE(lists_only_process("43\n42\n", 42));
  EXPECT_FALSE(lists_only_process("", 42));
  EXPECT_FALSE(lists_only_process("420\n", 42));
}

// The usage without the page cache of files; shared memory and memory files
// (which the cache figure holds too) stay in, and so does kernel memory.
TEST(CgroupText, OwnMemoryLeavesOutTheFileCacheOnly) {
  constexpr std::string_view v1 =
      "cache 1\nrss 2\nshmem 3\ntotal_cache 300\ntotal_rss 500\ntotal_shmem 100\n";
  EXPECT_EQ(own_memory(1000, v1, cgroup_version::v1), 1000u - 200u);
  constexpr std::string_view v2 = "anon 500\nfile 300\nkernel 200\nshmem 100\n";
  EXPECT_EQ(own_memory(1000, v2, cgroup_version::v2), 800u);
  // Figures read at slightly different moments never wrap.
  EXPECT_EQ(own_memory(100, v2, cgroup_version::v2), 0u);
  EXPECT_EQ(own_memory(100, "", cgroup_version::v2), 100u);
}

TEST(CgroupText, ReadsTheStartTimeBehindAnyCommandName) {
  // Fields 3 to 21, then the start time (22) and more.
  constexpr std::string_view stat =
      "42 (a) b (c) S 1 42 42 0 -1 4194560 10 11 12 13 14 15 16 17 18 19 20 21 987654 123 456\n";
  EXPECT_EQ(process_start_time(stat), 987654u);
  EXPECT_FALSE(process_start_time("42 (a) S 1"));
}

TEST(CgroupText, GroupNamesTellTheirOwner) {
  const std::string name = run_group_name({1234, 5678}, 9, 0x0123456789abcdefull);
  EXPECT_EQ(name, "invoke-1234-5678-9-0123456789abcdef");
  // A group of an earlier version, without the unpredictable part, too.
  for (const std::string& named : {name, std::string("invoke-1234-5678-9")}) {
    const auto owner = owner_of_group(named);
    ASSERT_TRUE(owner.has_value()) << named;
    EXPECT_EQ(owner->pid, 1234);
    EXPECT_EQ(owner->start_time, 5678u);
  }
  for (const char* other : {"invoke-1234-5678", "invoke-0-1-2", "invoke-a-1-2", "other-1-2-3",
                            "invoke-1-2-3-4", "invoke-1-2-3-0123456789abcdeg",
                            "invoke-1-2-3-0123456789abcdef-5", "invoke-99999999999-1-2"}) {
    EXPECT_FALSE(owner_of_group(other)) << other;
  }
}

}  // namespace
}  // namespace platform
