#pragma once

namespace platform {

// The system's message for an error code, cut at its first line end, as a
// malloc copy that the caller owns (free). Never null unless malloc fails.
char* system_error_text(int error_code);

}  // namespace platform
