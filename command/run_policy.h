#pragma once

namespace command {

// The share of processor time per wall time below which a program counts as
// idle, for the idleness limit of either command.
inline constexpr double required_utilization = 0.05;

}  // namespace command
