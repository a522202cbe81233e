#pragma once

#include <string>

#include "invoke/invoke.h"

namespace tandem {

// What the jury thread says of the jury's end, and whether the jury failed.
struct jury_end {
  std::string line;
  bool failed = false;
};

// A normal end, including a jury that tandem terminated after its grace, is
// "Jury program terminated, exit code N", a failure when N is not 0. Any other
// outcome (a crash, a start failure, a further process, a limit, a failed
// call) is a failure too, and the line says what happened in the words of
// the user program's report: "Jury program failed: " followed by
// "Crash, <exception>", "Security violation: <text>", "Invocation failed:
// <text>" or the name of the limit.
jury_end describe_jury_end(const invoke_result& result);

}  // namespace tandem
