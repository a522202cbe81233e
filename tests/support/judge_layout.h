#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "scratch_directory.h"

namespace support {

// A judge's layout in a scratch directory: judge/tests/01.in ("1 2") and its
// answer judge/tests/01.ans ("3"), beside judge/sub, the working directory of
// the program under test. Everything in it is open to every account, so that
// only the program's box keeps it from the tests.
struct judge_layout {
  explicit judge_layout(std::string_view prefix);

  // Writes an executable script `name` into judge/bin and returns its path.
  std::string script(const std::string& name, std::string_view text) const;

  scratch_directory scratch;
  std::filesystem::path judge = scratch.path() / "judge";
  std::filesystem::path tests = judge / "tests";
  std::filesystem::path sub = judge / "sub";
};

// Makes `root` and everything below it readable and writable by every
// account, directories searchable too.
void open_to_every_account(const std::filesystem::path& root);

// Whether the tests may start programs as an unprivileged account (root, with
// setpriv at hand, and a build that other accounts can reach: not one in a
// folder only root may enter), and the words that do: a launcher that then
// execs the rest.
bool can_switch_account();
std::vector<std::string> as_unprivileged_account();

// A launcher that starts the rest of its words in `directory`.
std::vector<std::string> in_directory(const std::filesystem::path& directory);

// The account a test starts a command as: its own, or an unprivileged one.
enum class account { caller, unprivileged };

// The name of a test's case for its account: "AsTheCaller" or "Unprivileged";
// a name generator for GoogleTest's parameter information.
struct account_case_name {
  template <typename ParamInfo>
  std::string operator()(const ParamInfo& info) const {
    return info.param == account::caller ? "AsTheCaller" : "Unprivileged";
  }
};

// The launcher of a judge's run: as `who`, through `wrapper` (a program that
// execs the rest of its words) when one is given, in `directory`.
std::vector<std::string> judge_launcher(account who, const std::vector<std::string>& wrapper,
                                        const std::filesystem::path& directory);

}  // namespace support
