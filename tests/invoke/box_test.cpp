// The program's own namespaces: what it sees and can do in its box, and
// that the run goes on as before where the namespaces are refused (the
// switch refuses them to a run as a kernel that forbids them does).

#include "platform/box.h"

#include <gtest/gtest.h>
#include <mqueue.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include "process_census.h"
#include "run_helpers.h"
#include "run_on_host.h"
#include "scratch_directory.h"

namespace invoke_test {
namespace {

constexpr std::uint32_t mib = 1u << 20;

// Exit codes of box_probe for a failed call: 10 + errno.
constexpr std::uint32_t failed_with(int error) { return 10u + static_cast<std::uint32_t>(error); }

class Box : public BoxedOrRefused {
 protected:
  // Without a memory group: the limit by sampling alone.
  static run_record run_sampled(const std::string& command_line, const invoke_params& params) {
    return run_on(without_groups(conditions()), command_line, params);
  }
};

INSTANTIATE_TEST_SUITE_P(BoxedOrRefused, Box, testing::Bool(),
                         [](const testing::TestParamInfo<bool>& info) {
                           return info.param ? "boxed" : "refused";
                         });

TEST_P(Box, TheProgramSeesOnlyItsOwnProcesses) {
  const run_record own = run(fixture("box_probe pid"), no_limits());
  ASSERT_EQ(own.result.outcome, INVOKE_OK) << own.text;
  if (boxed()) {
    EXPECT_EQ(own.result.exit_code, 2u);  // pid 1 is the box's init
  }
  const run_record others = run(fixture("box_probe others"), no_limits());
  EXPECT_EQ(others.result.outcome, INVOKE_OK);
  if (boxed()) {
    EXPECT_EQ(others.result.exit_code, 0u);
  } else {
    EXPECT_GT(others.result.exit_code, 0u);
  }
}

// The attack of the guessing game: a partner's secret on its command line.
TEST_P(Box, AnotherProcesssCommandLineCannotBeRead) {
  const std::string token = support::unique_token("secret");
  ASSERT_EQ(std::system((fixture("sleeper 60000 " + token) + " &").c_str()), 0);
  while (support::processes_with_argument(token) == 0) usleep(1000);
  const run_record record = run(fixture("box_probe cmdline " + token), no_limits());
  EXPECT_EQ(record.result.outcome, INVOKE_OK);
  EXPECT_EQ(record.result.exit_code, boxed() ? 0u : 1u);
  support::kill_processes_with_argument(token);
}

// A pid-1 process would drop signals it has no handler for; the program is
// not that process.
TEST_P(Box, SignalsToItselfActAsBefore) {
  const run_record aborted = run(fixture("box_probe abort"), no_limits());
  EXPECT_EQ(aborted.result.outcome, INVOKE_CRASH);
  EXPECT_EQ(aborted.result.exception_code, INVOKE_SIGNAL_CODE(SIGABRT));
  const run_record raised = run(fixture("box_probe raise " + std::to_string(SIGTERM)), no_limits());
  EXPECT_EQ(raised.result.outcome, INVOKE_CRASH);
  EXPECT_EQ(raised.result.exception_code, INVOKE_SIGNAL_CODE(SIGTERM));
}

TEST_P(Box, OrphansAreReaped) {
  invoke_params params = no_limits();
  params.flags = INVOKE_ALLOW_CHILDREN;
  const run_record record = run(fixture("box_probe orphans 50"), params);
  EXPECT_EQ(record.result.outcome, INVOKE_OK) << record.text;
  EXPECT_EQ(record.result.exit_code, 0u);
}

TEST_P(Box, ConnectingFailsAtOnceUnlessTheNetworkIsShared) {
  const int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(listener, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(listen(listener, 4), 0);
  socklen_t length = sizeof address;
  ASSERT_EQ(getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length), 0);
  const std::string connect =
      fixture("box_probe connect " + std::to_string(ntohs(address.sin_port)));
  const run_record cut_off = run(connect, no_limits());
  EXPECT_EQ(cut_off.result.outcome, INVOKE_OK);
  EXPECT_EQ(cut_off.result.exit_code, boxed() ? failed_with(ENETUNREACH) : 0u);
  // At once: a connect that waited would wait for minutes.
  EXPECT_LT(cut_off.result.wall_time, 30000u);
  invoke_params shared = no_limits();
  shared.flags = INVOKE_SHARE_NETWORK;
  EXPECT_EQ(run(connect, shared).result.exit_code, 0u);
  close(listener);
}

TEST_P(Box, AMessageQueueEndsWithTheRun) {
  const std::string name = support::unique_token("queue");
  const run_record record = run(fixture("box_probe mqueue " + name), no_limits());
  EXPECT_EQ(record.result.outcome, INVOKE_OK);
  EXPECT_EQ(record.result.exit_code, 0u);
  const mqd_t left = mq_open(("/" + name).c_str(), O_RDONLY);
  EXPECT_EQ(left != static_cast<mqd_t>(-1), !boxed());
  if (left != static_cast<mqd_t>(-1)) {
    mq_close(left);
    mq_unlink(("/" + name).c_str());
  }
}

TEST_P(Box, FilesInTmpEndWithTheRun) {
  const std::string path = "/tmp/" + support::unique_token("file");
  const run_record record = run(fixture("box_probe file " + path + " 10"), no_limits());
  EXPECT_EQ(record.result.exit_code, 0u);
  EXPECT_EQ(access(path.c_str(), F_OK) == 0, !boxed());
  unlink(path.c_str());
}

// Without a memory group the limit rests on samples: the box's /tmp and
// /dev/shm are memory of the program's, and bounded by its limit.
TEST_P(Box, FilesInTmpAndDevShmCountTowardTheSampledMemoryLimit) {
  for (const char* folder : {"/tmp/", "/dev/shm/"}) {
    const std::string path = folder + support::unique_token("file");
    invoke_params params = no_limits();
    params.memory_limit = 32 * mib;
    const run_record record =
        run_sampled(fixture("box_probe file " + path + " " + std::to_string(64 * mib)), params);
    unlink(path.c_str());
    if (boxed()) {
      EXPECT_EQ(record.result.outcome, INVOKE_MEMORY_LIMIT) << folder << ": " << record.text;
    } else {
      EXPECT_EQ(record.result.outcome, INVOKE_OK) << folder;  // unseen, and left behind
    }
  }
}

// Started in /tmp or /dev/shm itself, the program works in the caller's
// folder, shown in place of the box's own: the files of others there are not
// its memory.
TEST_P(Box, AWorkingDirectoryOfTmpOrDevShmIsNotTheProgramsMemory) {
  for (const char* folder : {"/tmp", "/dev/shm"}) {
    invoke_params params = no_limits();
    params.memory_limit = 64 * mib;
    const run_record record = run(fixture("exit_with 3"), params, nullptr, folder);
    EXPECT_EQ(record.result.outcome, INVOKE_OK) << folder << ": " << record.text;
    EXPECT_LT(record.result.peak_memory, 64 * mib) << folder;
  }
}

// A /dev/shm file that the program maps counts once: its pages are both in
// the box's /dev/shm and, as shared memory, in the program's resident set.
TEST_P(Box, AMappedFileInDevShmCountsOnce) {
  const std::string path = "/dev/shm/" + support::unique_token("mapped");
  invoke_params params = no_limits();
  params.memory_limit = 32 * mib;
  const run_record record =
      run_sampled(fixture("box_probe mapped " + path + " " + std::to_string(20 * mib)), params);
  unlink(path.c_str());
  EXPECT_EQ(record.result.outcome, INVOKE_OK) << record.text;
  EXPECT_EQ(record.result.exit_code, 0u);
  EXPECT_GE(record.result.peak_memory, 20 * mib);
  EXPECT_LT(record.result.peak_memory, 28 * mib);
}

// Neither the program nor a further process that it may make can have a
// namespace of its own or join another (its own included).
TEST_P(Box, NoNamespaceCanBeMadeOrJoined) {
  for (const bool children : {false, true}) {
    invoke_params params = no_limits();
    if (children) params.flags = INVOKE_ALLOW_CHILDREN;
    for (const char* way : {"unshare", "clone", "setns"}) {
      const run_record record = run(fixture(std::string("box_probe ") + way), params);
      const char* with = children ? " with further processes allowed" : "";
      EXPECT_EQ(record.result.outcome, INVOKE_OK) << way << with << ": " << record.text;
      EXPECT_EQ(record.result.exit_code, failed_with(EPERM)) << way << with;
    }
  }
}

// The box replaces /tmp but keeps in sight the folders below it that the
// run needs, the program's and the working one, wherever they lie there:
// the program runs boxed from each of them.
TEST_P(Box, AProgramBelowTmpRunsBoxedFromAnyFolderNearIt) {
  const support::scratch_directory top("box-layout", "/tmp");
  std::filesystem::create_directories(top / "program" / "sub");
  std::filesystem::create_directories(top / "work");
  const std::filesystem::path program = top / "program" / "box_probe";
  std::filesystem::copy_file(support::fixture_file("box_probe"), program);
  std::error_code no_shm;
  const bool with_shm = std::filesystem::is_directory("/dev/shm", no_shm);
  const std::optional<support::scratch_directory> shm =
      with_shm ? std::make_optional<support::scratch_directory>("box-layout", "/dev/shm")
               : std::nullopt;
  const struct {
    const char* what;
    std::filesystem::path directory;
  } layouts[] = {
      {"the program's folder", top / "program"},
      {"a subfolder of the program's folder", top / "program" / "sub"},
      {"a sibling of the program's folder", top / "work"},
      {"the folder above the program's", top.path()},
      {"a folder outside /tmp", "/"},
      {"a folder below /dev/shm", shm ? shm->path() : "/"},
  };
  for (const auto& layout : layouts) {
    const run_record record =
        run(program.string() + " pid", no_limits(), nullptr, layout.directory.c_str());
    EXPECT_EQ(record.result.outcome, INVOKE_OK) << layout.what << ": " << record.text;
    if (boxed()) {
      EXPECT_EQ(record.result.exit_code, 2u) << layout.what;
    }
  }
}

}  // namespace
}  // namespace invoke_test
