#include "platform/write_rules.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace platform {
namespace {

TEST(GuardedMountPoints, AreTheMountPointsOfEveryProcfsAndCgroupFileSystem) {
  const std::string mountinfo =
      "21 27 0:20 / /proc rw,relatime shared:12 - proc proc rw\n"
      "22 27 0:21 / /sys rw,relatime - sysfs sysfs rw\n"
      "30 22 0:26 / /sys/fs/cgroup rw,nosuid - cgroup2 cgroup2 rw\n"
      "31 22 0:27 / /sys/fs/cgroup/memory rw shared:9 - cgroup cgroup rw,memory\n"
      // A procfs elsewhere, with a space in its path, and no optional field.
      "40 22 0:20 / /srv/my\\040chroot/proc rw - proc proc rw\n"
      // A file system whose source is called proc is not one.
      "41 27 0:30 / /mnt rw - tmpfs proc rw\n"
      // An escape that ends the field, and a backslash that starts none.
      "42 22 0:20 / /srv/x\\040 rw - proc proc rw\n"
      "43 22 0:20 / /srv/a\\b\\04 rw - proc proc rw\n"
      // A mount point that looks like the separator.
      "44 22 0:20 / - rw - proc proc rw\n"
      "a line that is cut short\n";
  EXPECT_EQ(guarded_mount_points(mountinfo),
            (std::vector<std::string>{"/proc", "/sys/fs/cgroup", "/sys/fs/cgroup/memory",
                                      "/srv/my chroot/proc", "/srv/x ", "/srv/a\\b\\04", "-"}));
  EXPECT_TRUE(guarded_mount_points("").empty());
}

}  // namespace
}  // namespace platform
