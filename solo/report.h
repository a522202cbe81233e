#pragma once

// solo's human report: the verdict library's lines for the fates it shares
// with tandem, with the figures of the run after every fate, on standard error.

#include "invoke/invoke.h"
#include "solo/fate.h"
#include "solo/options.h"

namespace solo {

// Prints the report of `result` (its text included) under the limits of
// `settings`; `reproducing` adds the line that announces the reproduction.
void print_report(fate what, const invoke_result& result, const options& settings,
                  bool reproducing);

}  // namespace solo
