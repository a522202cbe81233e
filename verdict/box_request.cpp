#include "verdict/box_request.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>

namespace verdict {

namespace {

constexpr std::string_view writable_suffix = ":rw";

}  // namespace

std::optional<shown_path> parse_shown_path(std::string_view value) {
  shown_path shown;
  if (value.ends_with(writable_suffix)) {
    value.remove_suffix(writable_suffix.size());
    shown.writable = true;
  }
  if (value.empty()) return std::nullopt;
  shown.path = std::string(value);
  return shown;
}

std::vector<invoke_path> engine_paths(const box_request& request) {
  std::vector<invoke_path> records;
  records.reserve(request.paths.size());
  for (const shown_path& shown : request.paths) {
    records.push_back(invoke_path{shown.path.c_str(), shown.writable ? INVOKE_PATH_WRITABLE : 0u});
  }
  return records;
}

void apply_box_request(const box_request& request, const std::vector<invoke_path>& records,
                       invoke_params& params) {
  if (request.share_files) params.flags |= INVOKE_SHARE_FILES;
  if (request.require_box) params.flags |= INVOKE_REQUIRE_BOX;
  if (!records.empty()) {
    params.flags |= INVOKE_PATHS;
    params.paths = records.data();
    params.path_count = static_cast<std::uint32_t>(records.size());
  }
}

std::string first_unreachable_path(const box_request& request) {
  for (const shown_path& shown : request.paths) {
    struct stat found {};
    if (::stat(shown.path.c_str(), &found) != 0) {
      return shown.path + ": " + std::strerror(errno);
    }
  }
  return {};
}

}  // namespace verdict
