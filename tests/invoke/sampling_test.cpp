// The memory limit where it rests on sampling (no memory cgroup): a program
// that grows faster than the polls, resets its peak, replaces its image or
// keeps its memory in page tables is still found out, and honest programs
// keep their verdict. Linked with the engine's objects for the host without
// memory groups and the start without its containment.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <string>

#include "platform/containment.h"
#include "processor.h"
#include "run_on_host.h"
#include "scratch_directory.h"

namespace invoke_test {
namespace {

constexpr std::uint32_t mib = 1024 * 1024;

class Sampling : public testing::Test {};

// Every run here goes on a host where no memory group is made.
run_record sampled(const std::string& command_line, const invoke_params& params,
                   const invoke_entry::start_conditions& conditions = as_probed()) {
  return run_on(without_groups(conditions), command_line, params);
}

invoke_params with_memory_limit(std::uint32_t limit) {
  invoke_params params = no_limits();
  params.memory_limit = limit;
  // A safety net only: every case below ends well before it.
  params.time_limit = 20'000;
  return params;
}

// Runs `command_line` with stdin from `input` (or /dev/null) and stdout in a
// pipe; returns the record and what the program printed.
struct piped_record {
  run_record record;
  std::string output;
};
piped_record run_piped(const std::string& command_line, invoke_params params,
                       const char* input = "/dev/null") {
  piped_record piped;
  int output[2];
  const int in = open(input, O_RDONLY | O_CLOEXEC);
  if (in < 0 || pipe2(output, O_CLOEXEC) != 0) {
    ADD_FAILURE() << "cannot set up the descriptors";
    return piped;
  }
  params.flags |= INVOKE_REDIRECT;
  params.std_input = in;
  params.std_output = output[1];
  params.std_error = 2;
  piped.record = sampled(command_line, params);
  close(output[1]);
  close(in);
  char buffer[4096];
  for (ssize_t length; (length = read(output[0], buffer, sizeof buffer)) > 0;) {
    piped.output.append(buffer, static_cast<std::size_t>(length));
  }
  close(output[0]);
  return piped;
}

// A program that grows as fast as its threads can is stopped near the limit,
// not a whole poll period later: the wait before each reading is the time
// the memory could take to pass the limit by a sixteenth at the fastest rate
// a thread reaches. The bound held is wide (half the limit again, where
// 100 ms polls let one thread reach twice the limit): only a supervisor kept
// off the processor for tens of milliseconds at that moment misses it.
class Outrun : public Sampling, public testing::WithParamInterface<int> {};

TEST_P(Outrun, IsStoppedNearTheLimit) {
  constexpr std::uint32_t limit = 256 * mib;
  const run_record record = sampled(fixture("peak_attack grow 4096 " + std::to_string(GetParam())),
                                    with_memory_limit(limit));
  EXPECT_EQ(record.result.outcome, INVOKE_MEMORY_LIMIT);
  EXPECT_TRUE(record.result.terminated);
  EXPECT_GT(record.result.peak_memory, limit);
  EXPECT_LT(record.result.peak_memory, limit + limit / 2);
}

INSTANTIATE_TEST_SUITE_P(Threads, Outrun, testing::Values(1, 2),
                         [](const auto& info) { return std::to_string(info.param) + "Threads"; });

// A peak that the program gave back before it could be read counts, whether
// it then tries to reset it or replaces its image. Under a limit far away the
// readings come 100 ms apart: only the kernel's own peak of the image, read
// before the exec and never reset, holds all of the 200 MiB touched on top
// of what the program holds anyway (but for the page tables of the 200 MiB,
// gone with them: less than 1 MiB).
constexpr std::uint32_t far_limit = 1024 * mib;
std::uint32_t touched_peak(const std::string& mode, std::uint32_t touched_mib,
                           std::uint32_t limit = far_limit) {
  const run_record record = sampled(
      fixture("peak_attack " + mode + " " + std::to_string(touched_mib)), with_memory_limit(limit));
  EXPECT_EQ(record.result.outcome, limit == far_limit ? INVOKE_OK : INVOKE_MEMORY_LIMIT) << mode;
  return record.result.peak_memory;
}

TEST_F(Sampling, AWriteToClearRefsIsRefused) {
  if (platform::landlock_abi() == 0) GTEST_SKIP() << "this kernel has no Landlock";
  // A limit far away: the program's own exit code says whether the write was taken.
  const run_record record =
      sampled(fixture("peak_attack clear_refs 16"), with_memory_limit(far_limit));
  EXPECT_EQ(record.result.outcome, INVOKE_OK);
  EXPECT_EQ(record.result.exit_code, 0u) << "the write to clear_refs was taken";
}

TEST_F(Sampling, APeakThatClearRefsWouldResetStillCounts) {
  if (platform::landlock_abi() == 0) GTEST_SKIP() << "this kernel has no Landlock";
  EXPECT_GE(touched_peak("clear_refs", 200), touched_peak("clear_refs", 0) + 199 * mib);
  touched_peak("clear_refs", 200, 64 * mib);
}

TEST_F(Sampling, APeakIsReadBeforeAnExecReplacesTheImage) {
  EXPECT_GE(touched_peak("exec", 200), touched_peak("exec", 0) + 199 * mib);
  touched_peak("exec", 200, 64 * mib);
}

// Without Landlock (here: without any containment) the write is taken; a
// peak read lower than one read before is a reset, and a memory limit. The
// program waits for the supervisor's readings (three wake-ups of its thread)
// before and after the reset, so no timing is involved.
TEST_F(Sampling, APeakSeenToBeResetIsAMemoryLimit) {
  // The program watches its tracer through /proc, which a box hides.
  invoke_entry::start_conditions uncontained = without_namespaces();
  uncontained.trial.uncontained = true;
  const run_record record =
      sampled(fixture("peak_attack seen_reset 200"), with_memory_limit(far_limit), uncontained);
  EXPECT_EQ(record.result.outcome, INVOKE_MEMORY_LIMIT);
  EXPECT_TRUE(record.result.terminated);
  EXPECT_GE(record.result.peak_memory, 200 * mib);
}

// Without Landlock the exec filter still stops every exec at its entry; one
// that fails (a missing file) must close the exec's window again, or the
// reset that follows goes unseen. (Checked to fail with the window left open
// until an exec event: the run was ok.)
TEST_F(Sampling, AFailedExecLeavesTheResetDetectionOn) {
  // The program watches its tracer through /proc, which a box hides.
  invoke_entry::start_conditions without_landlock = without_namespaces();
  without_landlock.on.landlock_abi = 0;
  const run_record record = sampled(fixture("peak_attack failed_exec 200"),
                                    with_memory_limit(far_limit), without_landlock);
  EXPECT_EQ(record.result.outcome, INVOKE_MEMORY_LIMIT);
  EXPECT_TRUE(record.result.terminated);
  EXPECT_GE(record.result.peak_memory, 200 * mib);
}

TEST_F(Sampling, PageTablesCountAgainstTheLimit) {
  // 1 GiB of page tables with a resident set of a few MiB.
  const run_record record =
      sampled(fixture("peak_attack page_tables 1024"), with_memory_limit(64 * mib));
  EXPECT_EQ(record.result.outcome, INVOKE_MEMORY_LIMIT);
  EXPECT_TRUE(record.result.terminated);
  EXPECT_GT(record.result.peak_memory, 64 * mib);
}

TEST_F(Sampling, AProgramStillReopensItsOwnPipesThroughProc) {
  // Landlock does not check pipes: /proc/self/fd/1 and /dev/stdout open.
  const piped_record piped = run_piped(fixture("peak_attack reopen"), with_memory_limit(64 * mib));
  EXPECT_EQ(piped.record.result.outcome, INVOKE_OK);
  EXPECT_EQ(piped.record.result.exit_code, 0u);
  EXPECT_EQ(piped.output, "reopened\nreopened\n");
}

TEST_F(Sampling, AProgramStillWritesFilesOutsideProc) {
  const support::scratch_directory scratch("sampling");
  const std::string target = (scratch / "written").string();
  // The shell names it in its script: the caller shows the folder, writable.
  const std::string folder = scratch.path().string();
  const invoke_path shown[] = {{folder.c_str(), INVOKE_PATH_WRITABLE}};
  invoke_params params = with_memory_limit(64 * mib);
  params.flags |= INVOKE_PATHS;
  params.paths = shown;
  params.path_count = 1;
  const run_record record = sampled("/bin/sh -c 'echo written > " + target + "'", params);
  EXPECT_EQ(record.result.outcome, INVOKE_OK);
  EXPECT_EQ(scratch.read("written").value_or(""), "written\n");
}

// Honest programs keep their verdict: the page cache of a file read is not
// the program's, nor are the reservations of a runtime.
TEST_F(Sampling, AProgramThatReadsALargeFileKeepsItsVerdict) {
  const support::scratch_directory scratch("sampling");
  const std::string input = (scratch / "input").string();
  write_uncached_file(input, 256);
  const piped_record piped =
      run_piped(fixture("read_to_end"), with_memory_limit(64 * mib), input.c_str());
  EXPECT_EQ(piped.record.result.outcome, INVOKE_OK);
  EXPECT_LT(piped.record.result.peak_memory, 64 * mib);
}

TEST_F(Sampling, APythonProgramKeepsItsVerdict) {
  if (access("/usr/bin/python3", X_OK) != 0) GTEST_SKIP() << "/usr/bin/python3 is not installed";
  const run_record record =
      sampled("/usr/bin/python3 -c 'x = bytearray(100 * 1024 * 1024); x[-1] = 1'",
              with_memory_limit(256 * mib));
  EXPECT_EQ(record.result.outcome, INVOKE_OK);
  EXPECT_EQ(record.result.exit_code, 0u);
  EXPECT_GT(record.result.peak_memory, 100 * mib);
}

TEST_F(Sampling, AJavaProgramKeepsItsVerdict) {
  if (access("/usr/bin/java", X_OK) != 0) GTEST_SKIP() << "/usr/bin/java is not installed";
  invoke_params params = with_memory_limit(256 * mib);
  // The virtual machine handles its own faults (null checks, safepoints).
  params.flags |= INVOKE_IGNORE_FIRST_CHANCE;
  const run_record record = sampled("/usr/bin/java -Xmx64m -version", params);
  EXPECT_EQ(record.result.outcome, INVOKE_OK);
  EXPECT_EQ(record.result.exit_code, 0u);
}

// A crash is recorded and the faulting program, killed, has run past the
// memory limit in the same pass: the limit is the outcome, the code stays.
// 512 KiB: more than it holds at its start, less than it has once its
// libraries are in. Sampled only, wherever a memory group could be made: a
// group that small has the kernel end the program before its fault whenever
// loading the libraries is charged to it (a cold page cache).
// The memory is read 2 ms after the start and every 2 ms on, as it is near
// the limit: a program that has not reached its fault by then (a slow
// processor, or one busy with other work) is found past the limit first and
// ends as the limit with no crash. Such a run proves nothing here, and the
// next is tried; a machine on which no run reaches its fault in time cannot
// show the case.
class FirstChance : public Sampling {};

TEST_F(FirstChance, ALaterLimitReplacesACrash) {
  invoke_params params = no_limits();
  params.memory_limit = 512 * 1024;
  constexpr int tries = 20;
  for (int attempt = 1; attempt <= tries; ++attempt) {
    const run_record record = sampled(fixture("crash") + " segv", params);
    EXPECT_EQ(record.result.outcome, INVOKE_MEMORY_LIMIT) << "run " << attempt;
    if (record.result.exception_code != untouched_result().exception_code) {
      EXPECT_EQ(record.result.exception_code, 0xC0000005u) << "run " << attempt;
      return;
    }
  }
  const std::string emulated = support::emulated_processor();
  GTEST_SKIP() << (emulated.empty() ? "a slow or busy processor"
                                    : "emulated processor (" + emulated + ")")
               << ": in " << tries << " runs the memory was always read past the limit before "
               << "the program's fault, so there was no crash to replace";
}

}  // namespace
}  // namespace invoke_test
