#pragma once

// The CPU time of a run's further processes (every process of the run but
// the program), so that the time limit covers the run as a whole: each
// process's own CPU clock (its threads, never its children, which count on
// their own), read at every measurement while it lives and last at its exit
// stop. What an ended process used stays in the total.

#include <sys/types.h>
#include <time.h>

#include <cstdint>
#include <unordered_map>

namespace supervision {

class further_processes_cpu {
 public:
  // A new further process, not yet reaped.
  void add(pid_t pid);
  // The latest reading of one process (at its exit stop, its last).
  void read(pid_t pid);
  // The latest reading of every process still counted as live.
  void read_all();
  // `pid` has been reaped: its latest reading stays in the total.
  void ended(pid_t pid);
  // CPU time of all further processes, ended ones included, in nanoseconds.
  std::int64_t total_ns() const { return ended_ns_ + live_ns_; }

 private:
  struct process_clock {
    clockid_t clock{};
    std::int64_t used_ns = 0;
  };
  void take(process_clock& process);

  std::unordered_map<pid_t, process_clock> live_;
  std::int64_t live_ns_ = 0;   // the sum of the live processes' latest readings
  std::int64_t ended_ns_ = 0;  // what the reaped ones used
};

}  // namespace supervision
