#include "fixture_for_others.h"

#include <sys/stat.h>

#include <system_error>

#include "built_programs.h"

namespace support {

std::filesystem::path closed_to_others(const std::filesystem::path& path) {
  for (std::filesystem::path at = path;; at = at.parent_path()) {
    struct stat status {};
    if (::stat(at.c_str(), &status) != 0 || (status.st_mode & S_IXOTH) == 0) return at;
    if (!at.has_relative_path()) return {};
  }
}
std::filesystem::path fixture_for_others(const scratch_directory& folder, std::string_view name,
                                         std::string& why) {
  using std::filesystem::perms;
  const std::filesystem::path copy = folder / name;
  std::error_code error;
  std::filesystem::copy_file(fixture_file(name), copy,
                             std::filesystem::copy_options::overwrite_existing, error);
  if (!error) {
    std::filesystem::permissions(folder.path(),
                                 perms::owner_all | perms::group_exec | perms::others_exec, error);
  }
  if (error) {
    why = "cannot copy the test program " + std::string(name) + " to " + copy.string() + ": " +
          error.message();
    return {};
  }
  if (const std::filesystem::path closed = closed_to_others(copy); !closed.empty()) {
    why = "other accounts cannot reach " + copy.string() + ": " + closed.string() +
          " is closed to them";
    return {};
  }
  return copy;
}

}  // namespace support
