#include "judge_layout.h"

#include <unistd.h>

#include "built_programs.h"
#include "fixture_for_others.h"

namespace support {

namespace fs = std::filesystem;

namespace {

constexpr fs::perms open_file = fs::perms::owner_read | fs::perms::owner_write |
                                fs::perms::group_read | fs::perms::group_write |
                                fs::perms::others_read | fs::perms::others_write;

}  // namespace

judge_layout::judge_layout(std::string_view prefix) : scratch(prefix) {
  fs::create_directories(tests);
  fs::create_directories(sub);
  fs::create_directories(judge / "bin");
  write_file(tests / "01.in", "1 2\n");
  write_file(tests / "01.ans", "3\n");
  open_to_every_account(scratch.path());
}

std::string judge_layout::script(const std::string& name, std::string_view text) const {
  const fs::path path = judge / "bin" / name;
  write_file(path, text);
  fs::permissions(path, fs::perms::all);
  return path.string();
}

void open_to_every_account(const fs::path& root) {
  fs::permissions(root, fs::perms::all);
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    if (entry.is_directory()) {
      fs::permissions(entry.path(), fs::perms::all);
    } else {
      fs::permissions(entry.path(), open_file, fs::perm_options::add);
    }
  }
}

bool can_switch_account() {
  // The other account runs the build's programs where they lie.
  return ::geteuid() == 0 && ::access("/usr/bin/setpriv", X_OK) == 0 &&
         closed_to_others(built_program("solo")).empty() &&
         closed_to_others(fixture_directory()).empty();
}

std::vector<std::string> as_unprivileged_account() {
  return {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"};
}

std::vector<std::string> in_directory(const fs::path& directory) {
  return {"/bin/sh", "-c", "cd \"$0\" && exec \"$@\"", directory.string()};
}

std::vector<std::string> judge_launcher(account who, const std::vector<std::string>& wrapper,
                                        const fs::path& directory) {
  std::vector<std::string> launcher;
  if (who == account::unprivileged) launcher = as_unprivileged_account();
  launcher.insert(launcher.end(), wrapper.begin(), wrapper.end());
  const std::vector<std::string> here = in_directory(directory);
  launcher.insert(launcher.end(), here.begin(), here.end());
  return launcher;
}

}  // namespace support
