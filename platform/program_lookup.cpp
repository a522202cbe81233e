#include "platform/program_lookup.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>

namespace platform {
namespace {

constexpr const char* default_search_path = "/bin:/usr/bin";

// `path` made absolute against the current directory; empty when that
// directory cannot be named.
std::string absolute(std::string path) {
  if (!path.empty() && path.front() == '/') return path;
  char directory[PATH_MAX];
  if (getcwd(directory, sizeof directory) == nullptr) return {};
  std::string whole = directory;
  if (whole.back() != '/') whole += '/';
  return whole + path;
}

}  // namespace

program_file find_program(std::string_view name, const char* search_path) {
  if (name.empty()) return {{}, ENOENT};
  if (name.find('/') != std::string_view::npos) {
    std::string path = absolute(std::string(name));
    if (path.empty()) return {{}, errno};
    return {std::move(path), 0};
  }
  const std::string_view directories = search_path ? search_path : default_search_path;
  int error = ENOENT;
  std::size_t start = 0;
  for (;;) {
    const std::size_t colon = directories.find(':', start);
    std::string_view directory = directories.substr(start, colon - start);
    std::string candidate =
        directory.empty() ? std::string(name) : std::string(directory) + "/" + std::string(name);
    struct stat file;
    if (stat(candidate.c_str(), &file) == 0 && S_ISREG(file.st_mode)) {
      if (faccessat(AT_FDCWD, candidate.c_str(), X_OK, AT_EACCESS) == 0) {
        std::string path = absolute(std::move(candidate));
        if (path.empty()) return {{}, errno};
        return {std::move(path), 0};
      }
      error = EACCES;
    }
    if (colon == std::string_view::npos) break;
    start = colon + 1;
  }
  return {{}, error};
}

}  // namespace platform
