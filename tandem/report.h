#pragma once

#include "invoke/invoke.h"

namespace tandem {

// The lines that tell what happened to the user program, and the line that
// announces its reproduction.
void print_report(const invoke_result& result, const invoke_params& params);

}  // namespace tandem
