#include "scratch_directory.h"

#include <stdlib.h>

#include <cerrno>
#include <fstream>
#include <iterator>
#include <system_error>

namespace support {

namespace {

// Not below /tmp: a program in its box has a /tmp of its own, and the tests
// hand it paths of their scratch directories.
std::filesystem::path usual_base() {
  std::error_code ignored;
  return std::filesystem::is_directory("/var/tmp", ignored)
             ? std::filesystem::path("/var/tmp")
             : std::filesystem::temp_directory_path();
}

}  // namespace

scratch_directory::scratch_directory(std::string_view prefix)
    : scratch_directory(prefix, usual_base()) {}

scratch_directory::scratch_directory(std::string_view prefix, const std::filesystem::path& base) {
  std::string pattern = (base / (std::string(prefix) + "-XXXXXX")).string();
  if (::mkdtemp(pattern.data()) == nullptr) {
    throw std::system_error(errno, std::generic_category(), "cannot make the directory " + pattern);
  }
  path_ = pattern;
}

scratch_directory::~scratch_directory() {
  std::error_code ignored;  // a destructor cannot report; what is left is in the temporary folder
  std::filesystem::remove_all(path_, ignored);
}

std::filesystem::path scratch_directory::write(const std::filesystem::path& name,
                                               std::string_view bytes) const {
  const std::filesystem::path file = path_ / name;
  write_file(file, bytes);
  return file;
}

std::optional<std::string> scratch_directory::read(const std::filesystem::path& name) const {
  return read_file(path_ / name);
}

void write_file(const std::filesystem::path& path, std::string_view bytes) {
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!file.flush()) throw std::runtime_error("cannot write " + path.string());
}

std::optional<std::string> read_file(const std::filesystem::path& path) {
  std::error_code ignored;
  if (!std::filesystem::is_regular_file(path, ignored)) return std::nullopt;
  std::ifstream file(path, std::ios::binary);
  if (!file) return std::nullopt;
  return std::string(std::istreambuf_iterator<char>(file), {});
}

}  // namespace support
