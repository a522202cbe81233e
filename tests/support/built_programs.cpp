#include "built_programs.h"

#include <system_error>

namespace support {

const std::filesystem::path& build_directory() {
  static const std::filesystem::path found = [] {
    std::error_code error;
    std::filesystem::path at = std::filesystem::read_symlink("/proc/self/exe", error);
    if (!error) {
      // The nearest folder above the program that holds both the test
      // programs and the kit's own: a build, or a copy of one.
      for (at = at.parent_path(); at.has_relative_path(); at = at.parent_path()) {
        if (std::filesystem::is_directory(at / KIT_FIXTURE_SUBDIR, error) &&
            std::filesystem::is_directory(at / KIT_BIN_SUBDIR, error)) {
          return at;
        }
      }
    }
    return std::filesystem::path(KIT_BUILD_DIR);
  }();
  return found;
}

std::string fixture_directory() { return (build_directory() / KIT_FIXTURE_SUBDIR).string(); }

std::string command_word(std::string_view word) {
  static constexpr std::string_view plain = "/._-+,=:@%";
  std::string quoted;
  for (const char c : word) {
    const bool alphanumeric =
        (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    if (!alphanumeric && plain.find(c) == std::string_view::npos) quoted += '\\';
    quoted += c;
  }
  return quoted;
}

std::string fixture_file(std::string_view name) {
  return fixture_directory() + "/" + std::string(name);
}

std::string fixture(std::string_view name_and_arguments) {
  const std::size_t blank = name_and_arguments.find(' ');
  return command_word(fixture_file(name_and_arguments.substr(0, blank))) +
         std::string(blank == std::string_view::npos ? std::string_view{}
                                                     : name_and_arguments.substr(blank));
}

std::string built_program(std::string_view name) {
  return (build_directory() / KIT_BIN_SUBDIR / name).string();
}

std::string zero_write_library() { return (build_directory() / ZERO_WRITE_LIBRARY).string(); }

}  // namespace support
