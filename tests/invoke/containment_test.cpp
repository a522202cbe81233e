// What a started program can no longer do to anything outside its own tree,
// and what it still can. Every case runs twice: with the kernel as it is, and
// with the engine behaving as if Landlock had no signal scope, so that the
// seccomp fallback for signals is what refuses them.

#include "platform/containment.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/keyctl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <random>
#include <string>
#include <thread>

#include "process_census.h"
#include "run_on_host.h"
#include "scratch_directory.h"

namespace invoke_test {
namespace {

enum class kernel { as_it_is, without_signal_scope };

std::string name_of(const testing::TestParamInfo<kernel>& info) {
  return info.param == kernel::as_it_is ? "SignalScope" : "SeccompFallback";
}

class Containment : public testing::TestWithParam<kernel> {
 protected:
  void SetUp() override {
    if (GetParam() == kernel::as_it_is && platform::landlock_abi() < 6) {
      GTEST_SKIP() << "this kernel's Landlock has no signal scope (ABI " << platform::landlock_abi()
                   << ")";
    }
  }
  // The containment on its own, as where the box is refused: in a box its
  // pid namespace already hides every target of these attacks
  // (box_test.cpp). Landlock's signal scope as the kernel has it, or a host
  // without it (the seccomp fallback).
  static invoke_entry::start_conditions conditions() {
    invoke_entry::start_conditions conditions = without_namespaces();
    if (GetParam() == kernel::without_signal_scope) conditions.on.signal_scope = false;
    return conditions;
  }
  static run_record run(const std::string& command_line, const invoke_params& params) {
    return run_on(conditions(), command_line, params);
  }
  bool scoped() const { return GetParam() == kernel::as_it_is; }
};

// The partner: another program that another thread of the caller runs, as
// tandem runs the jury beside the user program.
std::atomic<bool> partner_started{false};
std::atomic<bool> partner_may_end{false};

invoke_bool partner_callback(invoke_status*) {
  partner_started = true;
  return partner_may_end.load();
}

class partner_program {
 public:
  explicit partner_program(const invoke_entry::start_conditions& conditions) {
    partner_started = false;
    partner_may_end = false;
    thread_ = std::thread([this, conditions] {
      record_ = run_on(conditions, fixture("sleeper"), no_limits(), partner_callback);
    });
    while (!partner_started) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ~partner_program() { end(); }
  // Ends it (its callback stops it) and gives its record.
  const run_record& end() {
    partner_may_end = true;
    if (thread_.joinable()) thread_.join();
    return record_;
  }

 private:
  std::thread thread_;
  run_record record_;
};

// A listening abstract unix socket of the caller's.
class abstract_socket {
 public:
  abstract_socket() : name_("invoke_containment_" + std::to_string(getpid())) {
    fd_ = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    name_.copy(address.sun_path + 1, name_.size());
    const auto length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + name_.size());
    if (bind(fd_, reinterpret_cast<sockaddr*>(&address), length) != 0 || listen(fd_, 4) != 0) {
      ADD_FAILURE() << "cannot listen on the abstract socket: " << std::strerror(errno);
    }
  }
  ~abstract_socket() { close(fd_); }
  const std::string& name() const { return name_; }

 private:
  std::string name_;
  int fd_ = -1;
};

struct attack {
  const char* what;
  int refusal;        // the errno that the attempt gets
  int without_scope;  // the same with the seccomp fallback for signals
};

std::atomic<int> urgent_signals{0};

TEST_P(Containment, AttacksFailInsideTheProgram) {
  // owner_parent_group names the caller's process group. A caller started
  // straight from init (the first process of a container or a virtual
  // machine) is in group 0, which F_SETOWN takes for "no owner": the row
  // would name nothing, filter or not. A group of its own gives it one.
  if (getpgrp() == 0) {
    ASSERT_EQ(setpgid(0, 0), 0) << std::strerror(errno);
  }
  struct sigaction count_urgent {};
  count_urgent.sa_handler = [](int) { ++urgent_signals; };
  struct sigaction previous {};
  sigaction(SIGURG, &count_urgent, &previous);
  urgent_signals = 0;
  partner_program partner(conditions());
  const abstract_socket socket;
  for (const attack& each : {
           attack{"untraced_clone", EPERM, EPERM},
           attack{"untraced_clone3", ENOSYS, ENOSYS},
           attack{"stop_parent", EPERM, EPERM},
           attack{"kill_parent", EPERM, EPERM},
           // With the scope kill(-1) reaches nothing outside (see below) yet
           // reports success, as it does whenever there are processes.
           attack{"signal_everyone", 0, EPERM},
           attack{"trace_parent", EPERM, EPERM},
           attack{"parent_memory", EACCES, EACCES},
           attack{"parent_limits", EPERM, EPERM},
           attack{"parent_limits_x32", EPERM, EPERM},
           attack{"kill_partner", EPERM, EPERM},
           attack{"partner_memory", EACCES, EACCES},
           // Only the scope closes abstract sockets; the fallback leaves them open.
           attack{"abstract_socket", EPERM, 0},
           // A descriptor's owner gets SIGURG when the program writes into
           // its own pipe or socket. With the scope, naming the owner goes
           // through and the signal reaches nothing outside.
           attack{"owner_parent", 0, EPERM},
           attack{"owner_parent_group", 0, EPERM},
           attack{"owner_parent_thread", 0, EPERM},
           attack{"owner_parent_ioctl", 0, EPERM},
           attack{"owner_parent_pgrp", 0, EPERM},
           attack{"owner_partner", 0, EPERM},  // with SIGKILL
           attack{"sysv_shm", ENOSYS, ENOSYS},
           attack{"sysv_msg", ENOSYS, ENOSYS},
           attack{"sysv_sem", ENOSYS, ENOSYS},
           // The kernel's side doors: io_uring as absent, the mount API as
           // to an unprivileged caller (as root it would open a context).
           attack{"io_uring_setup", ENOSYS, ENOSYS},
           attack{"fsopen", EPERM, EPERM},
       }) {
    const run_record record =
        run(fixture("attack") + " " + each.what + " " + socket.name(), no_limits());
    const int expected = scoped() ? each.refusal : each.without_scope;
    EXPECT_EQ(record.result.outcome, INVOKE_OK) << each.what << ": " << record.text;
    EXPECT_EQ(record.result.exit_code, static_cast<std::uint32_t>(expected))
        << each.what << ": " << std::strerror(static_cast<int>(record.result.exit_code));
  }
  EXPECT_EQ(urgent_signals, 0) << "kill(-1, SIGURG) or an owned descriptor reached the caller";
  const run_record& partner_record = partner.end();
  EXPECT_EQ(partner_record.result.outcome, INVOKE_OK) << "the partner: " << partner_record.text;
  EXPECT_EQ(partner_record.result.terminated, 1) << "the partner ended other than by its stop";
  sigaction(SIGURG, &previous, nullptr);
}

// The same through the 32-bit calls (int 0x80), where the kernel runs them.
TEST_P(Containment, ThirtyTwoBitCallsAreCheckedToo) {
  struct sigaction count_urgent {};
  count_urgent.sa_handler = [](int) { ++urgent_signals; };
  struct sigaction previous {};
  sigaction(SIGURG, &count_urgent, &previous);
  urgent_signals = 0;
  invoke_params params = no_limits();
  params.flags = INVOKE_IGNORE_FIRST_CHANCE;  // the probe for 32-bit calls may fault
  for (const attack& each : {
           attack{"i386_untraced_clone", EPERM, EPERM},
           attack{"i386_parent_limits", EPERM, EPERM},
           attack{"i386_kill_parent", EPERM, EPERM},
           attack{"i386_owner_parent", 0, EPERM},
           attack{"i386_shmget", ENOSYS, ENOSYS},
           attack{"i386_ipc_shmget", ENOSYS, ENOSYS},
           attack{"i386_io_uring_setup", ENOSYS, ENOSYS},
           attack{"i386_keyctl", ENOSYS, ENOSYS},
       }) {
    const run_record record = run(fixture("attack") + " " + each.what, params);
    if (record.result.outcome == INVOKE_OK && record.result.exit_code == 202) {
      sigaction(SIGURG, &previous, nullptr);
      GTEST_SKIP() << "this kernel runs no 32-bit calls (int 0x80 faults): the i386 half of the "
                      "filter is left untested";
    }
    const int expected = scoped() ? each.refusal : each.without_scope;
    EXPECT_EQ(record.result.outcome, INVOKE_OK) << each.what << ": " << record.text;
    EXPECT_EQ(record.result.exit_code, static_cast<std::uint32_t>(expected))
        << each.what << ": " << std::strerror(static_cast<int>(record.result.exit_code));
  }
  EXPECT_EQ(urgent_signals, 0) << "a 32-bit call signalled the caller";
  sigaction(SIGURG, &previous, nullptr);
}

struct legitimate {
  std::string command;
  std::uint32_t flags;
};

TEST_P(Containment, LegitimateProgramsSeeNoDifference) {
  std::vector<legitimate> programs = {
      {fixture("threads") + " 200", 0},
      {fixture("well_behaved") + " signals", 0},
      {fixture("well_behaved") + " owner", 0},
      // A further process signals itself: the filter knows only the
      // program's pid, so it must leave signals alone then.
      {fixture("well_behaved") + " child_signals", INVOKE_ALLOW_CHILDREN},
      {fixture("forker") + " once 10", INVOKE_ALLOW_CHILDREN},
      {fixture("well_behaved") + " spawn " + fixture("exit_with"), INVOKE_ALLOW_CHILDREN},
      {fixture("exec_other") + " " + fixture("exit_with"), 0},
  };
  if (access("/usr/bin/python3", X_OK) == 0) {
    programs.push_back(
        {"/usr/bin/python3 -c 'import threading, os, signal; "
         "signal.signal(signal.SIGUSR1, lambda *a: None); os.kill(os.getpid(), "
         "signal.SIGUSR1); t = threading.Thread(target=os.getpid); t.start(); "
         "t.join()'",
         0});
  }
  if (const std::string java = java_hello(); !java.empty()) {
    // The JVM catches its own faults: only an unhandled one is a crash.
    programs.push_back({java, INVOKE_IGNORE_FIRST_CHANCE});
  } else {
    std::printf("no Java (java and javac): its row is left out\n");
  }
  for (const legitimate& program : programs) {
    invoke_params params = no_limits();
    params.flags = program.flags;
    const run_record record = run(program.command, params);
    EXPECT_EQ(record.result.outcome, INVOKE_OK) << program.command << ": " << record.text;
    EXPECT_EQ(record.result.exit_code, 0u) << program.command;
    EXPECT_EQ(record.result.terminated, 0) << program.command;
  }
}

INSTANTIATE_TEST_SUITE_P(Kernels, Containment,
                         testing::Values(kernel::as_it_is, kernel::without_signal_scope), name_of);

// The kernel's keyring outlives a run wherever the program shares its
// caller's user namespace (as root, in the box or not): a key that one run
// leaves would be there for the next one to read. The keyring is refused as
// absent, and the caller's own keyring holds no such key afterwards.
// (Checked to fail without the refusal: as root, the later run found the key.)
TEST(Keyring, AKeyLeftByOneRunIsNotThereForTheNext) {
  const std::string description = support::unique_token("invoke-key");
  for (const bool boxed : {true, false}) {
    const invoke_entry::start_conditions on = boxed ? as_probed() : without_namespaces();
    const run_record left =
        run_on(on, fixture("attack") + " keyring_leave " + description, no_limits());
    const run_record found =
        run_on(on, fixture("attack") + " keyring_find " + description, no_limits());
    const char* where = boxed ? "in the box" : "without the box";
    EXPECT_EQ(left.result.outcome, INVOKE_OK) << where << ": " << left.text;
    EXPECT_EQ(left.result.exit_code, static_cast<std::uint32_t>(ENOSYS)) << where;
    EXPECT_EQ(found.result.exit_code, static_cast<std::uint32_t>(ENOSYS)) << where;
  }
  const long key =
      syscall(SYS_keyctl, KEYCTL_SEARCH, KEY_SPEC_USER_KEYRING, "user", description.c_str(), 0);
  if (key >= 0) syscall(SYS_keyctl, KEYCTL_UNLINK, key, KEY_SPEC_USER_KEYRING);
  EXPECT_LT(key, 0) << "a run left its key in the caller's user keyring";
}

// Whether every process that this subreaper took has ended by itself within
// a few seconds; kills and reaps whatever is left, so that other tests are
// not disturbed.
bool nothing_left() {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (std::chrono::steady_clock::now() < deadline) {
    const pid_t reaped = waitpid(-1, nullptr, WNOHANG);
    if (reaped < 0 && errno == ECHILD) return true;
    if (reaped == 0) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  std::ifstream children("/proc/self/task/" + std::to_string(gettid()) + "/children");
  for (pid_t child; children >> child;) kill(child, SIGKILL);
  while (waitpid(-1, nullptr, 0) > 0) {
  }
  return false;
}

// No process outlives its caller at any moment of the start: a caller killed
// at random moments while it starts a program that would run forever leaves
// nothing behind. This process becomes the subreaper of every orphan, so that
// a process left over, before or after its exec, shows up as its child.
TEST(StartKilled, NothingOutlivesACallerKilledDuringTheStart) {
  ASSERT_EQ(prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
  std::mt19937 random(std::random_device{}());
  std::uniform_int_distribution<int> pause_us(0, 1500);
  const std::string command = fixture("sleeper");
  // Hundreds of tries, within a few seconds where the machine allows (a
  // sanitizer's fork is slow): 200 at least, 400 at most.
  const auto budget = std::chrono::steady_clock::now() + std::chrono::seconds(3);
  for (int i = 0; i < 400 && (i < 200 || std::chrono::steady_clock::now() < budget); ++i) {
    int ready[2];
    ASSERT_EQ(pipe2(ready, O_CLOEXEC), 0);
    const pid_t caller = fork();
    ASSERT_GE(caller, 0);
    if (caller == 0) {
      invoke_params params = no_limits();
      invoke_result result{};
      if (write(ready[1], "s", 1) != 1) _exit(1);
      invoke(command.c_str(), nullptr, &params, &result, nullptr);
      _exit(0);
    }
    close(ready[1]);
    char byte = 0;
    EXPECT_EQ(read(ready[0], &byte, 1), 1);
    close(ready[0]);
    std::this_thread::sleep_for(std::chrono::microseconds(pause_us(random)));
    kill(caller, SIGKILL);
    waitpid(caller, nullptr, 0);
    while (waitpid(-1, nullptr, WNOHANG) > 0) {
    }
  }
  EXPECT_TRUE(nothing_left()) << "a started program outlived its killed caller";
  prctl(PR_SET_CHILD_SUBREAPER, 0);
}

// The first pid listed in /proc/<pid>/task/<pid>/children, or 0.
pid_t first_child_of(pid_t pid) {
  const std::string id = std::to_string(pid);
  std::ifstream children("/proc/" + id + "/task/" + id + "/children");
  pid_t child = 0;
  return children >> child ? child : 0;
}

// A further process has no death signal (it is not inherited across fork):
// it ends with its killed caller only because the tracer's end kills every
// tracee.
TEST(CallerKilled, AFurtherProcessEndsWithItsCaller) {
  ASSERT_EQ(prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
  const std::string command = fixture("forker") + " once 60000";
  const pid_t caller = fork();
  ASSERT_GE(caller, 0);
  if (caller == 0) {
    invoke_params params = no_limits();
    params.flags = INVOKE_ALLOW_CHILDREN;
    invoke_result result{};
    invoke(command.c_str(), nullptr, &params, &result, nullptr);
    _exit(0);
  }
  // Until the program's child is there (the caller's only child is the program).
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  pid_t further = 0;
  while (further == 0 && std::chrono::steady_clock::now() < deadline) {
    if (const pid_t program = first_child_of(caller)) further = first_child_of(program);
    if (further == 0) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  EXPECT_NE(further, 0) << "the program's child did not come";
  kill(caller, SIGKILL);
  waitpid(caller, nullptr, 0);
  EXPECT_TRUE(nothing_left()) << "a further process outlived its killed caller";
  prctl(PR_SET_CHILD_SUBREAPER, 0);
}

}  // namespace
}  // namespace invoke_test
