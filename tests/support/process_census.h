#pragma once

#include <sys/types.h>

#include <string>
#include <string_view>

namespace support {

// A word that no other process of the machine has among its arguments: the
// tests give it to the programs they start, as an argument those programs
// ignore, and look for it afterwards.
std::string unique_token(std::string_view what);

// How many processes of the machine have `token` as one of their arguments
// (zombies have none, so they do not count).
int processes_with_argument(std::string_view token);

// Kills, by their pids, the processes that have `token` as an argument.
void kill_processes_with_argument(std::string_view token);

// Waits up to `patience_ms` for no process to have `token` as an argument;
// the number left then.
int processes_left_with_argument(std::string_view token, int patience_ms = 2000);

}  // namespace support
