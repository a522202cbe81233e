// Runs with a memory group: the kernel holds the program to its limit, and
// what a resident-set sample misses or outruns still ends as the memory
// limit. Covers the kind of hierarchy the machine has, and skips the rest.

#include "platform/memory_cgroup.h"

#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "platform/containment.h"
#include "run_on_host.h"
#include "scratch_directory.h"

namespace invoke_test {
namespace {

constexpr std::uint32_t mib = 1024 * 1024;

// The groups in the site made by process `pid`.
std::vector<std::string> groups_of(pid_t pid) {
  std::vector<std::string> found;
  const auto& site = platform::memory_cgroup_site();
  if (!site) return found;
  const std::string prefix = "invoke-" + std::to_string(pid) + "-";
  for (const auto& entry : std::filesystem::directory_iterator(site->directory)) {
    const std::string name = entry.path().filename().string();
    if (entry.is_directory() && name.rfind(prefix, 0) == 0) found.push_back(name);
  }
  return found;
}

// A host whose memory groups are made in `site`, whatever place was found.
invoke_entry::start_conditions in_site(const platform::cgroup_site& site) {
  invoke_entry::start_conditions conditions = as_probed();
  conditions.on.groups_where_found = false;
  conditions.on.group_site = site;
  return conditions;
}

class MemoryGroup : public testing::Test {
 protected:
  void SetUp() override {
    if (!platform::memory_cgroup_site()) {
      GTEST_SKIP() << "no memory cgroup can be made here (no memory controller, or not "
                      "permitted): runs are sampled only";
    }
  }
  void TearDown() override {
    if (!IsSkipped()) {
      EXPECT_EQ(groups_of(getpid()), std::vector<std::string>());
    }
  }
};

TEST_F(MemoryGroup, SiteIsOfTheKindTheMachineHas) {
  const auto& site = *platform::memory_cgroup_site();
  std::printf("memory groups are made in %s (cgroup %s)\n", site.directory.c_str(),
              site.version == platform::cgroup_version::v1 ? "v1" : "v2");
  const bool v2 = std::filesystem::exists(site.directory + "/cgroup.subtree_control");
  EXPECT_EQ(v2, site.version == platform::cgroup_version::v2);
}

// What a group is set to, read while its program runs; one kind of
// hierarchy per case, the other skipped.
std::string group_seen;  // the group's directory, while a run is on
std::string group_settings;

invoke_bool read_the_group(invoke_status*) {
  const std::vector<std::string> groups = groups_of(getpid());
  if (groups.size() != 1) return 0;
  group_seen = platform::memory_cgroup_site()->directory + "/" + groups[0];
  group_settings.clear();
  const bool v1 = platform::memory_cgroup_site()->version == platform::cgroup_version::v1;
  for (const char* file :
       v1 ? std::vector<const char*>{"memory.limit_in_bytes", "memory.memsw.limit_in_bytes",
                                     "memory.oom_control", "cgroup.procs"}
          : std::vector<const char*>{"memory.max", "memory.swap.max", "memory.oom.group",
                                     "cgroup.procs"}) {
    group_settings +=
        std::string(file) + "=" + support::read_file(group_seen + "/" + file).value_or("(none)\n");
  }
  return 1;
}

class GroupSettings : public MemoryGroup,
                      public testing::WithParamInterface<platform::cgroup_version> {};

TEST_P(GroupSettings, HoldTheLimitWithoutSwapAndWithTheKiller) {
  const bool v1 = GetParam() == platform::cgroup_version::v1;
  if (platform::memory_cgroup_site()->version != GetParam()) {
    GTEST_SKIP() << "the memory controller is not on cgroup " << (v1 ? "v1" : "v2")
                 << " here: groups of that kind are not made on this machine";
  }
  invoke_params params = no_limits();
  params.memory_limit = 64 * mib;
  group_seen.clear();
  const run_record record = run(fixture("sleeper"), params, read_the_group);
  EXPECT_EQ(record.result.terminated, 1);
  ASSERT_FALSE(group_seen.empty());
  EXPECT_FALSE(std::filesystem::exists(group_seen));
  const std::string limit = std::to_string(64 * mib);
  EXPECT_NE(group_settings.find(v1 ? "memory.limit_in_bytes=" + limit : "memory.max=" + limit),
            std::string::npos)
      << group_settings;
  if (v1) {
    EXPECT_NE(group_settings.find("oom_kill_disable 0"), std::string::npos) << group_settings;
    if (group_settings.find("memory.memsw.limit_in_bytes=(none)") == std::string::npos) {
      EXPECT_NE(group_settings.find("memory.memsw.limit_in_bytes=" + limit), std::string::npos)
          << group_settings;
    }
  } else {
    EXPECT_NE(group_settings.find("memory.oom.group=1"), std::string::npos) << group_settings;
  }
  // The program was in it: cgroup.procs listed one process.
  EXPECT_EQ(group_settings.find("cgroup.procs=\n"), std::string::npos) << group_settings;
  EXPECT_EQ(group_settings.find("cgroup.procs=(none)"), std::string::npos) << group_settings;
}

INSTANTIATE_TEST_SUITE_P(Kinds, GroupSettings,
                         testing::Values(platform::cgroup_version::v1,
                                         platform::cgroup_version::v2),
                         [](const auto& info) {
                           return std::string(info.param == platform::cgroup_version::v1 ? "v1"
                                                                                         : "v2");
                         });

struct attack {
  const char* name;
  std::string command;
  std::uint32_t limit;
};

void PrintTo(const attack& a, std::ostream* out) { *out << a.name; }

class HidingAttacks : public MemoryGroup, public testing::WithParamInterface<attack> {};

// Each would pass a sampled limit, or pass it by far: with a group the kernel
// stops it at the limit, and the run reports the memory limit.
TEST_P(HidingAttacks, EndAsTheMemoryLimit) {
  const attack& a = GetParam();
  invoke_params params = no_limits();
  params.memory_limit = a.limit;
  const run_record record = run(a.command, params);
  EXPECT_EQ(record.result.outcome, INVOKE_MEMORY_LIMIT) << record.text;
  EXPECT_EQ(record.result.terminated, 1);
  EXPECT_EQ(record.result.exit_code, 0u);
  EXPECT_GT(record.result.peak_memory, a.limit);
}

INSTANTIATE_TEST_SUITE_P(
    Table, HidingAttacks,
    testing::Values(attack{"outrun", fixture("memory_hide outrun"), 64 * mib},
                    attack{"memory_file", fixture("memory_hide memfd 128"), 64 * mib},
                    attack{"page_tables", fixture("memory_hide pagetables 96"), 64 * mib}),
    [](const testing::TestParamInfo<attack>& info) { return std::string(info.param.name); });

// Buffers of sockets that nobody reads are memory: a unix socket pair's are
// kernel memory in the group's usage; TCP's are counted apart on v1 (and only
// once their own limit is set) and in the usage on v2. The program keeps them
// and waits: without them counted, it would end at the idleness limit.
// (Checked to fail for tcp on v1 without the socket limit and its reading:
// the idleness limit, with a peak of about a megabyte.)
TEST_F(MemoryGroup, SocketBuffersNobodyReadsAreMemory) {
  for (const char* kind : {"unix", "tcp"}) {
    SCOPED_TRACE(kind);
    invoke_params params = no_limits();
    params.memory_limit = 32 * mib;
    params.idleness_limit = 20'000;
    params.required_utilization = 0.05;
    // TCP needs a loopback that is up: in its box the program has none.
    params.flags = INVOKE_SHARE_NETWORK;
    const run_record record =
        run(fixture(std::string("memory_hide sockets ") + kind + " 256"), params);
    EXPECT_EQ(record.result.outcome, INVOKE_MEMORY_LIMIT) << record.text;
    EXPECT_EQ(record.result.terminated, 1);
    EXPECT_GT(record.result.peak_memory, params.memory_limit);
  }
}

// Buffers that the program has read back are memory no more: 30 MiB queued
// in loopback connections and drained, then 40 MiB taken, is within 64 MiB
// (a peak of about 43 MB), where buffers counted on would make it the memory
// limit. v1 keeps TCP buffers apart from the usage, and a reading must add
// those held now, not their peak (checked on its own in the platform suite,
// with a plain directory for the group); v2's usage holds them.
TEST_F(MemoryGroup, SocketBuffersReadBackStopCounting) {
  invoke_params params = no_limits();
  params.memory_limit = 64 * mib;
  params.flags = INVOKE_SHARE_NETWORK;  // a loopback that is up
  const run_record record = run(fixture("memory_hide drained 30 40"), params);
  EXPECT_EQ(record.result.outcome, INVOKE_OK) << record.text;
  EXPECT_EQ(record.result.exit_code, 0u);
  EXPECT_LT(record.result.peak_memory, params.memory_limit);
}

// A /dev/shm file outlives the program: the test removes it.
TEST_F(MemoryGroup, SharedMemoryFileEndsAsTheMemoryLimit) {
  const std::string path = "/dev/shm/invoke-test-" + std::to_string(getpid());
  invoke_params params = no_limits();
  params.memory_limit = 64 * mib;
  const run_record record = run(fixture("memory_hide shm " + path + " 128"), params);
  unlink(path.c_str());
  EXPECT_EQ(record.result.outcome, INVOKE_MEMORY_LIMIT) << record.text;
  EXPECT_GT(record.result.peak_memory, params.memory_limit);
}

std::uint64_t group_high_water = 0;  // of the latest group removed, page cache included

// A file of `mebibytes` MiB whose page cache is dropped once written, in a
// folder of its own in the first of the temporary folder, /var/tmp and the
// build's folder where the drop holds: a tmpfs (the /tmp of Debian 13, Fedora
// and Arch) keeps a file's pages in memory for as long as the file lives,
// charged to its writer, and no reader ever brings them in. The folder goes
// with the object; path() is empty when no folder here lets the cache go.
class uncached_file {
 public:
  explicit uncached_file(int mebibytes) {
    for (const std::filesystem::path& parent :
         {std::filesystem::temp_directory_path(), std::filesystem::path("/var/tmp"),
          support::build_directory()}) {
      std::string folder = (parent / "invoke-memory-read-XXXXXX").string();
      if (mkdtemp(folder.data()) == nullptr) continue;
      folder_ = folder;
      if (write_uncached(folder + "/input", mebibytes)) {
        path_ = folder + "/input";
        return;
      }
      remove_folder();
    }
  }
  ~uncached_file() { remove_folder(); }
  uncached_file(const uncached_file&) = delete;
  uncached_file& operator=(const uncached_file&) = delete;
  const std::string& path() const { return path_; }

 private:
  // Writes the file, then drops its cache; true when at most an eighth of its
  // pages is left in memory (mincore): a tmpfs keeps them all.
  static bool write_uncached(const std::string& path, int mebibytes) {
    const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    const std::string chunk(mib, 'x');
    bool written = true;
    for (int i = 0; i < mebibytes && written; ++i) {
      written = write(fd, chunk.data(), chunk.size()) == static_cast<ssize_t>(chunk.size());
    }
    written = written && fdatasync(fd) == 0 && posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED) == 0;
    const std::size_t length = std::size_t{mib} * static_cast<std::size_t>(mebibytes);
    void* mapped = written ? mmap(nullptr, length, PROT_READ, MAP_SHARED, fd, 0) : MAP_FAILED;
    close(fd);
    if (mapped == MAP_FAILED) return false;
    std::vector<unsigned char> resident(length / static_cast<std::size_t>(sysconf(_SC_PAGESIZE)));
    const bool dropped = mincore(mapped, length, resident.data()) == 0 &&
                         std::count_if(resident.begin(), resident.end(), [](unsigned char page) {
                           return (page & 1) != 0;
                         }) <= static_cast<std::ptrdiff_t>(resident.size() / 8);
    munmap(mapped, length);
    return dropped;
  }
  void remove_folder() {
    std::error_code ignored;
    if (!folder_.empty()) std::filesystem::remove_all(folder_, ignored);
    folder_.clear();
  }

  std::string folder_;
  std::string path_;
};

// A file larger than the limit, read through: its page cache is charged to
// the group, and the kernel reclaims it rather than end the program. The
// file's cache is dropped first, so that the program's reads are what brings
// it in (a cache charged to the test's own group would prove nothing).
TEST_F(MemoryGroup, ReadingAFileLargerThanTheLimitKeepsTheVerdict) {
  const uncached_file file(160);
  if (file.path().empty()) {
    GTEST_SKIP() << "no folder here lets a file's page cache go (tmpfs?): tried the temporary "
                    "folder, /var/tmp and "
                 << support::build_directory();
  }
  const std::string& path = file.path();
  invoke_params params = no_limits();
  params.memory_limit = 64 * mib;
  // Outside the box: the file may be in the caller's /tmp, which the box hides.
  params.flags |= INVOKE_NO_BOX;
  invoke_entry::start_conditions watched = as_probed();
  watched.trial.group_end_watcher = [](platform::memory_cgroup& group) {
    group_high_water = group.peak_usage().value_or(0);
  };
  const run_record record = run_on(watched, fixture("memory_hide read " + path), params);
  EXPECT_EQ(record.result.outcome, INVOKE_OK) << record.text;
  EXPECT_EQ(record.result.exit_code, 0u);
  // The group did hold the file's cache, up to about its limit...
  EXPECT_GT(group_high_water, params.memory_limit / 2);
  // ...but the peak is the program's own: no page cache of the file.
  EXPECT_LT(record.result.peak_memory, 16 * mib);
}

// Runtimes that map much more than they touch, and read the group's limit
// to size themselves, keep their verdict under a limit they fit in.
TEST_F(MemoryGroup, RuntimesKeepTheirVerdict) {
  struct runtime {
    std::string command;
    std::uint32_t flags;
  };
  std::vector<runtime> runtimes;
  if (access("/usr/bin/python3", X_OK) == 0) {
    runtimes.push_back({"/usr/bin/python3 -c 'print(sum(range(1000)))'", 0});
  } else {
    std::printf("no python3: its row is left out\n");
  }
  if (const std::string java = java_hello(); !java.empty()) {
    runtimes.push_back({java, INVOKE_IGNORE_FIRST_CHANCE});
  } else {
    std::printf("no Java (java and javac): its row is left out\n");
  }
  for (const runtime& each : runtimes) {
    invoke_params params = no_limits();
    params.memory_limit = 256 * mib;
    params.flags = each.flags;
    const run_record record = run(each.command, params);
    EXPECT_EQ(record.result.outcome, INVOKE_OK) << each.command << ": " << record.text;
    EXPECT_EQ(record.result.exit_code, 0u) << each.command;
    EXPECT_LT(record.result.peak_memory, params.memory_limit) << each.command;
  }
}

// A program past the limit that ends at once: sampled, the limit is found on
// the way or at its exit stop (where its exit code stands); with a group the
// kernel stops it at the limit, and the run ended it.
TEST_F(MemoryGroup, LimitPassedOnTheWayToTheExit) {
  invoke_params params = no_limits();
  params.memory_limit = 16 * mib;
  const run_record sampled =
      run_on(without_groups(as_probed()), fixture("allocate 20 exit 3"), params);
  EXPECT_EQ(sampled.result.outcome, INVOKE_MEMORY_LIMIT);
  // The memory watch may find it on the way, before the exit stop does.
  EXPECT_EQ(sampled.result.exit_code, sampled.result.terminated ? 0u : 3u);
  EXPECT_GT(sampled.result.peak_memory, params.memory_limit);

  const run_record grouped = run(fixture("allocate 20 exit 3"), params);
  EXPECT_EQ(grouped.result.outcome, INVOKE_MEMORY_LIMIT);
  EXPECT_EQ(grouped.result.terminated, 1);
  EXPECT_EQ(grouped.result.exit_code, 0u);
  EXPECT_GT(grouped.result.peak_memory, params.memory_limit);
}

// A program that owns its group's files (root here, or the account a subtree
// was delegated to) still cannot leave the group or raise its limit: the
// cgroup file systems are not writable to it. (In the caller's file system:
// a root of the box's own does not even show them.)
TEST_F(MemoryGroup, TheProgramCannotLeaveItsGroup) {
  if (platform::landlock_abi() == 0) GTEST_SKIP() << "this kernel has no Landlock";
  invoke_params params = no_limits();
  params.memory_limit = 64 * mib;
  params.flags = INVOKE_SHARE_FILES;
  const std::string site = platform::memory_cgroup_site()->directory;
  const run_record record = run(fixture("memory_hide leave " + site), params);
  EXPECT_EQ(record.result.outcome, INVOKE_OK) << record.text;
  EXPECT_EQ(record.result.exit_code, 4u);  // EACCES at the open
}

// What the group holds counts toward the peak below the limit too: memory
// that no sample of the program's own figures sees.
TEST_F(MemoryGroup, TheGroupsMemoryCountsTowardThePeak) {
  invoke_params params = no_limits();
  params.memory_limit = 64 * mib;
  const run_record record = run(fixture("memory_hide memfd 32"), params);
  EXPECT_EQ(record.result.outcome, INVOKE_OK) << record.text;
  EXPECT_EQ(record.result.exit_code, 0u);
  EXPECT_GE(record.result.peak_memory, 32 * mib);
}

// A program can make no group, beside its own (where it could take the name
// of its caller's next group, or leave one behind) or below it (where it
// could nest them past what a path can name). (Checked to fail without the
// make-dir right among the Landlock rules: each was made, exit 0.) In the
// caller's file system, as above.
TEST_F(MemoryGroup, TheProgramCanMakeNoGroup) {
  if (platform::landlock_abi() == 0) GTEST_SKIP() << "this kernel has no Landlock";
  const std::string site = platform::memory_cgroup_site()->directory;
  const std::string left = "left-" + std::to_string(getpid());
  for (const std::string& attack :
       {"group_dir " + site + " " + left, "squat " + site + " 3", "deep " + site + " 30"}) {
    invoke_params params = no_limits();
    params.memory_limit = 64 * mib;
    params.flags = INVOKE_SHARE_FILES;
    const run_record record = run(fixture("memory_hide " + attack), params);
    EXPECT_EQ(record.result.outcome, INVOKE_OK) << attack << ": " << record.text;
    EXPECT_EQ(record.result.exit_code, 4u) << attack;  // EACCES
  }
  EXPECT_FALSE(std::filesystem::exists(site + "/" + left));
  rmdir((site + "/" + left).c_str());
}

// Where a program can make groups (here uncontained, as on a kernel without
// Landlock, to a program that owns them): the names of its caller's next
// groups, taken, fail no run of the caller, and groups nested in its own
// deeper than PATH_MAX go with it. (Checked to fail with names without their
// unpredictable part: "...: File exists"; and with removal by full paths:
// the group stayed.) In the caller's file system, as above.
TEST_F(MemoryGroup, GroupsAProgramMadeHoldUpNoRun) {
  const std::string site = platform::memory_cgroup_site()->directory;
  invoke_entry::start_conditions uncontained = as_probed();
  uncontained.trial.uncontained = true;
  invoke_params params = no_limits();
  params.memory_limit = 64 * mib;
  params.flags = INVOKE_SHARE_FILES;
  const run_record squatted =
      run_on(uncontained, fixture("memory_hide squat " + site + " 5"), params);
  std::vector<run_record> after;
  for (int i = 0; i < 3; ++i) after.push_back(run_on(uncontained, fixture("exit_with 0"), params));
  // Named after this process, which lives: the test removes them.
  for (const std::string& name : groups_of(getpid())) rmdir((site + "/" + name).c_str());
  const run_record deep = run_on(uncontained, fixture("memory_hide deep " + site + " 30"), params);
  const std::vector<std::string> left = groups_of(getpid());

  // A root caller's program holds no capability: where the group's site is
  // closed to uid 0 without them (a guest's cgroup mount), it cannot squat,
  // and the runs after it hold all the more.
  if (squatted.result.exit_code != 0) {
    std::printf("the program could not make groups in the site here (exit %u)\n",
                squatted.result.exit_code);
  }
  for (const run_record& record : after) {
    EXPECT_EQ(record.result.outcome, INVOKE_OK) << record.text;
  }
  EXPECT_EQ(deep.result.outcome, INVOKE_OK) << deep.text;
  EXPECT_EQ(deep.result.exit_code, 0u);
  EXPECT_EQ(left, std::vector<std::string>());
}

// Without a memory limit no group is made.
TEST_F(MemoryGroup, NoLimitNoGroup) {
  invoke_params params = no_limits();
  const run_record record = run(fixture("memory_hide memfd 64"), params);
  EXPECT_EQ(record.result.outcome, INVOKE_OK);
  EXPECT_EQ(record.result.exit_code, 0u);
}

// Every run on its own thread has a group of its own: one run's attack does
// not end another's honest program, and no group is left.
TEST_F(MemoryGroup, RunsOnSeveralThreadsHaveAGroupEach) {
  constexpr int runs = 4;
  std::vector<run_record> records(runs);
  std::vector<std::thread> threads;
  for (int i = 0; i < runs; ++i) {
    threads.emplace_back([i, &records] {
      invoke_params params = no_limits();
      params.memory_limit = 64 * mib;
      records[i] = run(fixture(i % 2 == 0 ? "memory_hide memfd 128" : "allocate 40"), params);
    });
  }
  for (std::thread& thread : threads) thread.join();
  for (int i = 0; i < runs; ++i) {
    EXPECT_EQ(records[i].result.outcome, i % 2 == 0 ? INVOKE_MEMORY_LIMIT : INVOKE_OK)
        << "run " << i << ": " << records[i].text;
  }
}

// A caller killed in the middle of a run leaves its group behind; the next
// run of any caller in the same place removes it once it is empty.
// (Checked to fail with the removal of stale groups left out.)
TEST_F(MemoryGroup, GroupOfAKilledCallerIsRemovedByALaterRun) {
  const pid_t caller = fork();
  ASSERT_GE(caller, 0);
  if (caller == 0) {
    invoke_params params = no_limits();
    params.memory_limit = 64 * mib;
    run(fixture("sleeper"), params);
    _exit(0);
  }
  // Killed and reaped however the test ends.
  struct reaped_at_the_end {
    pid_t pid;
    ~reaped_at_the_end() {
      if (pid == 0) return;
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
    }
  } reaped{caller};
  const auto waited_for = [](auto condition) {
    for (int i = 0; i < 1000 && !condition(); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return condition();
  };
  ASSERT_TRUE(waited_for([&] { return !groups_of(caller).empty(); }));
  const std::string left = platform::memory_cgroup_site()->directory + "/" + groups_of(caller)[0];
  // Wait for the sleeper to be in it, then kill the caller: the program
  // ends with the caller's thread.
  ASSERT_TRUE(waited_for([&] {
    const auto procs = support::read_file(left + "/cgroup.procs");
    return procs && !procs->empty();
  }));
  kill(caller, SIGKILL);
  ASSERT_EQ(waitpid(caller, nullptr, 0), caller);
  reaped.pid = 0;
  // Another test's run in the same place may remove the group as soon as it
  // is empty: gone counts as empty.
  ASSERT_TRUE(waited_for([&] {
    const auto procs = support::read_file(left + "/cgroup.procs");
    return !procs || procs->empty();
  }));

  invoke_params params = no_limits();
  params.memory_limit = 64 * mib;
  EXPECT_EQ(run(fixture("exit_with 0"), params).result.outcome, INVOKE_OK);
  EXPECT_EQ(groups_of(caller), std::vector<std::string>());
}

// The group holds every process of the run: an out-of-memory kill of a
// further process is the run's memory limit, even while the program itself
// goes on (here a shell that would sleep on, for a minute: the run ends
// long before, at the kill, however loaded the machine).
TEST_F(MemoryGroup, OutOfMemoryKillOfAFurtherProcessIsTheMemoryLimit) {
  invoke_params params = no_limits();
  params.memory_limit = 64 * mib;
  params.flags = INVOKE_ALLOW_CHILDREN;
  // The shell names the fixture in its script: the caller shows their folder.
  const run_record record = run("/bin/sh -c '" + fixture("memory_hide memfd 128") + "; sleep 60'",
                                with_fixtures_shown(params));
  EXPECT_EQ(record.result.outcome, INVOKE_MEMORY_LIMIT) << record.text;
  EXPECT_EQ(record.result.terminated, 1);
  EXPECT_GT(record.result.peak_memory, params.memory_limit);
  EXPECT_LT(record.result.wall_time, 50000u);
}

// A v1 group inherits its parent's oom_kill_disable: under a parent with the
// killer switched off, a program past the limit ends as the memory limit all
// the same. Without the killer the kernel would make a fault wait for memory
// that never comes (which the idleness limit here would end instead) and
// fail a write with ENOMEM; the program holds its memory where no sample
// sees it (a memory file), so only the kernel's kill can find it.
TEST_F(MemoryGroup, ParentsKillerSwitchedOffStillEndsAsTheMemoryLimit) {
  const platform::cgroup_site& site = *platform::memory_cgroup_site();
  if (site.version != platform::cgroup_version::v1) {
    GTEST_SKIP() << "oom_kill_disable is cgroup v1's: the memory controller is on v2 here";
  }
  const platform::cgroup_site parent{site.version,
                                     site.directory + "/killer-off-" + std::to_string(getpid())};
  ASSERT_EQ(mkdir(parent.directory.c_str(), 0755), 0) << std::strerror(errno);
  support::write_file(parent.directory + "/memory.oom_control", "1");
  invoke_params params = no_limits();
  params.memory_limit = 64 * mib;
  params.idleness_limit = 3000;
  params.required_utilization = 0.05;
  const run_record record = run_on(in_site(parent), fixture("memory_hide memfd 128"), params);
  EXPECT_EQ(rmdir(parent.directory.c_str()), 0) << std::strerror(errno);
  EXPECT_EQ(record.result.outcome, INVOKE_MEMORY_LIMIT) << record.text;
  EXPECT_EQ(record.result.terminated, 1);
}

// A group that is begun but cannot be set up fails the call with the file
// and the system's text, and leaves nothing: here the place is a plain
// directory, where a group's directory can be made but holds no control file.
TEST(MemoryGroupFailure, HalfMadeGroupFailsTheCall) {
  const support::scratch_directory folder("invoke-memory-place");
  const platform::cgroup_site plain{platform::cgroup_version::v1, folder.path().string()};
  invoke_params params = no_limits();
  params.memory_limit = 64 * mib;
  const run_record failed = run_on(in_site(plain), fixture("exit_with 0"), params);
  params.memory_limit = 0;
  const run_record without_limit = run_on(in_site(plain), fixture("exit_with 0"), params);

  EXPECT_EQ(failed.result.outcome, INVOKE_FAILED);
  EXPECT_EQ(failed.error, ENOENT);
  EXPECT_EQ(failed.text.rfind(folder.path().string() + "/invoke-", 0), 0u) << failed.text;
  const std::string system_text = ": No such file or directory";
  ASSERT_GE(failed.text.size(), system_text.size());
  EXPECT_EQ(failed.text.substr(failed.text.size() - system_text.size()), system_text);
  EXPECT_TRUE(std::filesystem::is_empty(folder.path()));
  // No limit, no group: the place is not even looked at.
  EXPECT_EQ(without_limit.result.outcome, INVOKE_OK) << without_limit.text;
}

}  // namespace
}  // namespace invoke_test
