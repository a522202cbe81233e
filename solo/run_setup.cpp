/*
 * Turns solo's options into what the engine needs to start the program. params_of fills the record
 * of limits, descriptors and flags, and hands program_stack_limit the stack limits it reads from
 * the system. Separately, environment_of collects solo's own variables, lets program_environment
 * apply the options to copies of them, and builds the pointer array over the result. An empty
 * optional means that the program inherits what solo has.
 */
#include "solo/run_setup.h"

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>

#include "command/run_policy.h"

namespace solo {

std::optional<std::uint64_t> program_stack_limit(const options& settings,
                                                 std::uint64_t inherited_soft,
                                                 std::uint64_t inherited_hard) {
  if (settings.stack) return settings.stack;
  // With a soft limit of 8 MiB and a hard one of 64 MiB, a 256 MiB memory limit gives 64 MiB,
  // while a 4 MiB one gives nothing.
  const std::uint64_t wanted = std::min<std::uint64_t>(settings.memory_limit, inherited_hard);
  if (settings.memory_limit == 0 || wanted <= inherited_soft) return std::nullopt;
  return wanted;
}

namespace {

std::string_view name_of(std::string_view variable) {
  return variable.substr(0, variable.find('='));
}

}  // namespace

std::optional<std::vector<std::string>> program_environment(
    const options& settings, const std::vector<std::string_view>& inherited) {
  if (!settings.clear_env && settings.env.empty()) return std::nullopt;
  std::vector<std::string> variables;
  if (!settings.clear_env) variables.assign(inherited.begin(), inherited.end());
  const auto set = [&](std::string_view name, std::optional<std::string_view> variable) {
    const auto same = [&](const std::string& held) { return name_of(held) == name; };
    const auto found = std::find_if(variables.begin(), variables.end(), same);
    if (!variable) {
      if (found != variables.end()) variables.erase(found);
    } else if (found != variables.end()) {
      *found = std::string(*variable);
    } else {
      variables.emplace_back(*variable);
    }
  };
  for (const std::string& given : settings.env) {
    const std::string_view name = name_of(given);
    // A name shorter than the whole string means there was an '=', so "A=" sets A to an empty
    // value.
    if (given.size() > name.size()) {
      set(name, given);  // NAME=VALUE
      continue;
    }
    // The lookup goes through `inherited`, not `variables`, so it works after --clear-env and
    // undoes an earlier setting: with A=1 in solo, A=2 followed by plain A gives A=1 again. If a
    // name occurs twice, the last one is taken.
    std::optional<std::string_view> passed;
    for (const std::string_view variable : inherited) {
      if (name_of(variable) == name && variable.size() > name.size()) passed = variable;
    }
    set(name, passed);
  }
  return variables;
}

std::optional<environment_block> environment_of(const options& settings,
                                                char* const* own_environment) {
  if (!settings.clear_env && settings.env.empty()) return std::nullopt;  // solo's own, as is
  std::vector<std::string_view> inherited;
  for (char* const* variable = own_environment; variable != nullptr && *variable != nullptr;
       ++variable) {
    inherited.emplace_back(*variable);
  }
  auto variables = program_environment(settings, inherited);
  if (!variables) return std::nullopt;
  environment_block block;
  block.variables = std::move(*variables);
  // Pointers are taken only once the strings are in their final vector: growing it later, or
  // copying the block and destroying the original, would leave them dangling.
  for (std::string& variable : block.variables) block.pointers.push_back(variable.data());
  block.pointers.push_back(nullptr);
  return block;
}

invoke_params params_of(const options& settings, const redirections& files) {
  invoke_params params{};
  params.time_limit = settings.time_limit;
  params.memory_limit = settings.memory_limit;
  params.idleness_limit = settings.idleness_limit;
  params.required_utilization = command::required_utilization;
  // Always given: without them the engine would hand the program the null
  // device, where solo's caller expects its own streams to be inherited.
  params.flags |= INVOKE_REDIRECT | INVOKE_DETAILED_RESULT;
  params.std_input = files.input ? files.input.get() : STDIN_FILENO;
  params.std_output = files.output ? files.output.get() : STDOUT_FILENO;
  params.std_error = files.error ? files.error.get() : STDERR_FILENO;
  if (settings.allow_children || settings.process_limit > 1) params.flags |= INVOKE_ALLOW_CHILDREN;
  if (settings.process_limit != 0) {
    params.flags |= INVOKE_PROCESS_LIMIT;
    params.process_limit = settings.process_limit;
  }
  if (settings.ignore_first_chance) params.flags |= INVOKE_IGNORE_FIRST_CHANCE;
  if (settings.share_net) params.flags |= INVOKE_SHARE_NETWORK;
  // The inherited hard limit is asked only for the default, which follows
  // a memory limit.
  rlimit inherited{RLIM_INFINITY, RLIM_INFINITY};
  // When the call is skipped or fails, the infinite soft limit stays; no default can exceed it, so
  // none is set.
  if (!settings.stack && settings.memory_limit != 0) ::getrlimit(RLIMIT_STACK, &inherited);
  if (const auto stack = program_stack_limit(settings, inherited.rlim_cur, inherited.rlim_max)) {
    params.flags |= INVOKE_STACK_LIMIT;
    params.stack_limit = *stack == unlimited_stack ? INVOKE_UNLIMITED_STACK : *stack;
  }
  return params;
}

}  // namespace solo
