#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace support {

// A fresh directory under the temporary directory, removed with everything in
// it when the object goes. Making it either succeeds or throws: a test never
// goes on with a folder it does not have.
class scratch_directory {
 public:
  // `prefix` names the directory (prefix-XXXXXX), so that one left behind by
  // a killed run says where it came from.
  explicit scratch_directory(std::string_view prefix = "kit");
  // The same in `base`, for the tests of what a run sees of a folder there
  // (one below /tmp, which the box replaces).
  scratch_directory(std::string_view prefix, const std::filesystem::path& base);
  ~scratch_directory();
  scratch_directory(const scratch_directory&) = delete;
  scratch_directory& operator=(const scratch_directory&) = delete;

  const std::filesystem::path& path() const { return path_; }
  // The path of `name` in the directory.
  std::filesystem::path operator/(const std::filesystem::path& name) const { return path_ / name; }

  // Writes `bytes` to `name` in the directory, replacing what was there, and
  // returns its path; throws when the file cannot be written.
  std::filesystem::path write(const std::filesystem::path& name, std::string_view bytes) const;
  // The bytes of `name` in the directory; nullopt unless it is a regular file.
  std::optional<std::string> read(const std::filesystem::path& name) const;

 private:
  std::filesystem::path path_;
};

// Whole files anywhere: writing throws when the file cannot be written,
// reading gives nullopt unless the path is a readable regular file.
void write_file(const std::filesystem::path& path, std::string_view bytes);
std::optional<std::string> read_file(const std::filesystem::path& path);

}  // namespace support
