#pragma once

#include <sys/types.h>

#include <string>
#include <string_view>
#include <vector>

namespace support {

// A word that no other process of the machine has among its arguments: the
// tests give it to the programs they start, as an argument those programs
// ignore, and look for it afterwards.
std::string unique_token(std::string_view what);

// How many processes of the machine have `token` as one of their arguments
// (zombies have none, so they do not count).
int processes_with_argument(std::string_view token);

// The pids of the processes that have `token` as one of their arguments.
std::vector<pid_t> processes_holding(std::string_view token);

// The state letter of process `pid` in /proc/<pid>/stat ('t': stopped by its
// tracer, 'Z': ended, not yet reaped) and its parent's pid; state 0 when it
// is gone.
struct process_state {
  char state = 0;
  pid_t parent = 0;
};
process_state state_of(pid_t pid);

// Kills, by their pids, the processes that have `token` as an argument.
void kill_processes_with_argument(std::string_view token);

// Waits up to `patience_ms` for no process to have `token` as an argument;
// the number left then.
int processes_left_with_argument(std::string_view token, int patience_ms = 2000);

}  // namespace support
