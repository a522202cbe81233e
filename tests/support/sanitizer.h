#pragma once

// Whether this build runs under a sanitizer whose runtime changes what a
// test can expect (address space, processor time, speed).

namespace support {

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
inline constexpr bool running_under_sanitizer = true;
#else
inline constexpr bool running_under_sanitizer = false;
#endif

}  // namespace support
