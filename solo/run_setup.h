#pragma once

// The set-up of the program's run from solo's options: the engine's record,
// the program's stack limit and environment.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "invoke/invoke.h"
#include "solo/files.h"
#include "solo/options.h"

namespace solo {

// The program's stack limit (bytes, or unlimited_stack): --stack when given;
// else the memory limit when there is one and it is above the soft limit that
// solo inherits (`inherited_soft`; the default only raises: a smaller memory
// limit bounds the stack already, and a stack too small for the exec would
// fail the start), lowered to `inherited_hard` (a default must not fail where
// only root may raise it); else nothing, and the program inherits solo's.
std::optional<std::uint64_t> program_stack_limit(const options& settings,
                                                 std::uint64_t inherited_soft,
                                                 std::uint64_t inherited_hard);

// The program's environment: solo's own `inherited` ("NAME=value" strings),
// or none with --clear-env, then each --env in its order: NAME=VALUE sets
// the variable, NAME gives it solo's value (or leaves it out when solo has
// none). Nothing when neither option is given: the program then gets solo's
// environment as it stands, with no copy made.
std::optional<std::vector<std::string>> program_environment(
    const options& settings, const std::vector<std::string_view>& inherited);

// The program's environment as the engine takes it, when solo makes one.
struct environment_block {
  std::vector<std::string> variables;
  std::vector<char*> pointers;  // into variables, ended by a null pointer
};

// The environment block for `settings`, from solo's own `own_environment`;
// nothing when the program gets solo's environment as it stands.
std::optional<environment_block> environment_of(const options& settings,
                                                char* const* own_environment);

// The engine's record for the program's run: the limits, the redirections to
// `files` (or solo's own streams), the flags and the stack limit. The
// environment and the box are set apart (environment_of, the box request).
invoke_params params_of(const options& settings, const redirections& files);

}  // namespace solo
