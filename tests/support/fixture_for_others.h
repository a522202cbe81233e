#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "scratch_directory.h"

namespace support {

// A copy of the test program `name` in `folder`, which is opened to every
// account, for a test that runs it as another account: the build may lie
// where only its owner may enter (a checkout in root's home). Empty, with
// `why` said, when other accounts could not reach the copy either.
std::filesystem::path fixture_for_others(const scratch_directory& folder, std::string_view name,
                                         std::string& why);

// The first of `path` and the folders above it that other accounts may not
// pass; empty when they may reach it.
std::filesystem::path closed_to_others(const std::filesystem::path& path);

}  // namespace support
