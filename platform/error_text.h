#pragma once

#include <string_view>

namespace platform {

// The system's message for an error code, cut at its first line end, as a
// malloc copy that the caller owns (free). Never null unless malloc fails.
char* system_error_text(int error_code);

// "<what>: <the system's message for error_code>", or `what` alone when
// error_code is 0, as a malloc copy that the caller owns. Null only when
// malloc fails.
char* failure_text(std::string_view what, int error_code);

}  // namespace platform
