/*
 * Gathers the CPU, wall and memory readings of a run into one measurement. measure() refreshes all
 * of them, while watch_memory() refreshes the memory alone, so latest() can pair newer memory
 * figures with the times of the last full measurement. final_figures() takes no reading, so
 * measure() has to come before it.
 */
#include "invoke/run_meter.h"

#include "platform/error_text.h"
#include "platform/monotonic_clock.h"

namespace supervision {
namespace {

constexpr std::int64_t nanoseconds_per_ms = 1'000'000;

// Milliseconds as the records hold them: the lower 32 bits.
std::uint32_t to_ms(std::int64_t nanoseconds) {
  // The division drops the fraction: 1,999,999 ns gives 1 ms. The cast wraps after 2^32 ms, about
  // 49 days.
  return static_cast<std::uint32_t>(nanoseconds / nanoseconds_per_ms);
}

}  // namespace

// `memory_` keeps a reference to `meter_`, so `meter_` must stay declared before it; `params` is
// kept by reference too and must outlive this object.
run_meter::run_meter(pid_t program, std::int64_t creation_ns, const invoke_params& params,
                     const tracee_table& tracees, platform::memory_cgroup* group,
                     platform::box* box)
    : creation_ns_(creation_ns),
      params_(params),
      detailed_((params.flags & INVOKE_DETAILED_RESULT) != 0),
      meter_(program),
      memory_(program, params.memory_limit, meter_, tracees, group) {
  memory_.count_files_of(box);
}

// No measurement, no limit: a limit that this run cannot measure fails the
// call before the program has run, rather than letting it pass unseen.
char* run_meter::unmeasurable_limit() {
  using platform::failure_text;
  // A limit of 0 is not checked. An error of 0 after a failed reading means that the status was
  // read but lacked the fields.
  if (params_.memory_limit != 0 && !meter_.memory()) {
    const int error = meter_.memory_error();
    return error != 0
               ? failure_text("cannot measure the program's memory: " + meter_.status_path(), error)
               : failure_text("cannot measure the program's memory: no VmRSS and VmHWM in " +
                                  meter_.status_path(),
                              0);
  }
  // The idleness limit needs the CPU clock as much as the time limit does.
  if ((params_.time_limit != 0 || params_.idleness_limit != 0) && meter_.cpu_clock_error() != 0) {
    return failure_text("cannot measure the program's CPU time", meter_.cpu_clock_error());
  }
  return nullptr;
}

void run_meter::measure(bool program_gone) {
  measured_ns_ = platform::monotonic_ns();
  wall_time_ = to_ms(measured_ns_ - creation_ns_);
  // Read even when the program is gone, as further processes may outlive it and still use CPU
  // time.
  further_cpu_.read_all();
  if (!program_gone) {
    if (const auto cpu = meter_.cpu_time_ns()) program_cpu_ns_ = *cpu;
    if (detailed_) {
      if (const auto samples = meter_.sampled_cpu_times()) cpu_samples_ = *samples;
    }
  }
  // Added in nanoseconds before rounding: 0.6 ms and 0.6 ms give 1 ms, where rounding each first
  // would give 0.
  cpu_time_ = to_ms(program_cpu_ns_ + further_cpu_.total_ns());
  memory_.measure(program_gone);
}

// Leaves `measured_ns_` alone, so these readings do not put off the next full measurement.
bool run_meter::watch_memory(bool program_gone) {
  if (program_gone) return false;
  memory_.read();
  return memory_limit_passed(latest(), params_.memory_limit);
}

measurement run_meter::latest() const {
  const memory_figures& memory = memory_.figures();
  return {cpu_time_,     wall_time_,        memory.now(),
          memory.peak(), memory_.refused(), memory.reset_seen()};
}

final_measurement run_meter::final_figures() const {
  return {.cpu_time = cpu_time_,
          .wall_time = wall_time_,
          .peak_memory = memory_.figures().peak(),
          .detailed = detailed_,
          .user_samples = cpu_samples_.user_ns,
          .total_samples = cpu_samples_.total_ns};
}

void run_meter::program_exiting() {
  // From here on the supervisor measures once more when only this first thread is left, to catch
  // the CPU time of threads that ended later.
  program_first_thread_exited_ = true;
  measure(false);
}

}  // namespace supervision
