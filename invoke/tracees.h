#pragma once

// What the supervisor knows of its tracees: which process each thread belongs
// to, and per process what its end needs and its other threads in the order
// of their creation (threads tend to end in that order: the oldest is the
// likeliest to have ended, which the supervisor asks for by id).

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <unordered_map>

namespace supervision {

struct traced_process {
  std::size_t threads = 0;       // its threads in the table, the first one included
  bool killed = false;           // the supervisor sent it SIGKILL
  bool death_reported = false;   // its death by a signal went out as a second chance
  int fault_signal = 0;          // the latest exception signal at its delivery...
  std::uint32_t fault_code = 0;  // ...and the code it was given
  pid_t oldest_thread = 0;       // of its threads but the first, in the order of creation...
  pid_t youngest_thread = 0;     // ...from this one to this one (0: none)
};

struct traced_thread {
  pid_t process = 0;
  bool awaiting_first_stop = false;  // its first stop is the SIGSTOP every new tracee starts with
  // The threads of the same process (but its first) made before and after it.
  pid_t older = 0;
  pid_t younger = 0;
};

class tracee_table {
 public:
  traced_thread* find_thread(pid_t tid);
  traced_process* find_process(pid_t pid);

  // A new process with its first thread, whose id is the process's.
  traced_process& add_process(pid_t pid, bool awaiting_first_stop);
  void add_thread(pid_t tid, pid_t pid, bool awaiting_first_stop);

  void remove_thread(pid_t tid);
  // The process has been reaped: forget it and any thread of it left (none,
  // as a rule: its other threads are reaped before it).
  void remove_process(pid_t pid);
  // An exec by thread `former` of process `pid` gave it the process's id.
  void take_over_first_thread(pid_t pid, pid_t former);

  // The oldest thread of `pid` other than its first that has not been
  // reaped; 0 if none.
  pid_t oldest_other_thread(pid_t pid) const;

  template <typename Visit>
  void for_each_process(Visit visit) {
    for (auto& [pid, process] : processes_) visit(pid, process);
  }
  bool empty() const { return processes_.empty(); }
  std::size_t thread_count() const { return threads_.size(); }

 private:
  std::unordered_map<pid_t, traced_thread> threads_;
  std::unordered_map<pid_t, traced_process> processes_;

  void link_youngest(pid_t tid, traced_thread& thread);
  void unlink(const traced_thread& thread);
};

}  // namespace supervision
