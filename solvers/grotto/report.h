#pragma once

// Writes one line "grotto: <text>" to standard error. The text is formatted
// with printf rules into a buffer on the stack, so no heap is touched.
[[gnu::format(printf, 1, 2)]] void report(const char* format, ...);
