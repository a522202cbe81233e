#pragma once

#include <cstdint>
#include <string>

// Writes a war.in of `vertices` valued vertices and `edges` random edges
// between them, values and amounts chosen so the fight runs through many
// levels. Returns false when the file cannot be written.
bool write_war_input(const std::string& path, std::int32_t vertices, std::int32_t edges,
                     std::uint32_t seed);
