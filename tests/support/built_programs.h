#pragma once

#include <string>
#include <string_view>

namespace support {

// The path of a test program in build/fixtures, followed by whatever arguments
// `name_and_arguments` holds after the name ("exit_with 7").
std::string fixture(std::string_view name_and_arguments);

// The path of a program of the kit in build/bin ("tandem", "roster").
std::string built_program(std::string_view name);

}  // namespace support
