#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace support {

// A program started by a launcher under test (tandem, solo) and by a direct
// one that adds nothing, back to back and in turns, so that a change in the
// machine's load touches both alike; the figures of every turn are kept.
struct side_by_side {
  std::vector<double> direct_wall, launched_wall, direct_cpu, launched_cpu;  // seconds
  bool launched_first = false;

  // One turn of both, the launched side first every other time; false when
  // either run did not end with status 0.
  bool run_once(const std::vector<std::string>& launched, const std::vector<std::string>& direct);
};

// The two start-up lines: the medians of the wall time and of the processor
// time of the whole tree (the launcher and its programs, all waited for, as an
// outer judge counts it) on both sides, their difference and its target.
void print_start_up(const side_by_side& figures, std::string_view launched, double wall_target_ms,
                    double cpu_target_ms);

}  // namespace support
