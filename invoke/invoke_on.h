#pragma once

// The whole call of `invoke`, on a host and with a trial given
// (platform/launch.h): `invoke` itself runs on the host as probed with no
// trial; the engine's own tests and benchmarks, linked with its objects,
// choose theirs.

#include "invoke/invoke.h"
#include "platform/launch.h"

namespace invoke_entry {

struct start_conditions {
  platform::host on = platform::probed_host();
  platform::launch_trial trial;
};

void invoke_on(const start_conditions& conditions, const char* command_line,
               const char* current_directory, const invoke_params* params, invoke_result* result,
               invoke_callback callback);

}  // namespace invoke_entry
