#pragma once

// Runs through the engine's own entry on a host a test chooses (a copy of
// the probed one with a field changed) and with a trial of the start
// (platform/launch.h); for the suites linked with the engine's objects.

#include <gtest/gtest.h>

#include <cerrno>
#include <string>

#include "invoke/invoke_on.h"
#include "run_helpers.h"

namespace invoke_test {

// The host as probed, with no trial: what `invoke` itself runs on.
inline invoke_entry::start_conditions as_probed() { return {platform::probed_host(), {}}; }

// The same where the namespaces are refused (EPERM): runs go without a box.
inline invoke_entry::start_conditions without_namespaces() {
  invoke_entry::start_conditions conditions = as_probed();
  conditions.on.namespace_refusal = EPERM;
  return conditions;
}

// The same where no memory group is made: the memory limit by sampling alone.
inline invoke_entry::start_conditions without_groups(invoke_entry::start_conditions conditions) {
  conditions.on.groups_where_found = false;
  conditions.on.group_site.reset();
  return conditions;
}

inline run_record run_on(const invoke_entry::start_conditions& conditions,
                         const std::string& command_line, const invoke_params& params,
                         invoke_callback callback = nullptr, const char* directory = nullptr) {
  return run_through(
      [&](const char* line, const char* folder, const invoke_params* given, invoke_result* result,
          invoke_callback called) {
        invoke_entry::invoke_on(conditions, line, folder, given, result, called);
      },
      command_line, params, callback, directory);
}

// A suite whose every run goes in its box (parameter true), and where the
// box is refused (false).
class BoxedOrRefused : public testing::TestWithParam<bool> {
 protected:
  static bool boxed() { return GetParam(); }
  static invoke_entry::start_conditions conditions() {
    return boxed() ? as_probed() : without_namespaces();
  }
  static run_record run(const std::string& command_line, const invoke_params& params,
                        invoke_callback callback = nullptr, const char* directory = nullptr) {
    return run_on(conditions(), command_line, params, callback, directory);
  }
};

}  // namespace invoke_test
