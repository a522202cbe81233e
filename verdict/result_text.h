#pragma once

#include <memory>

namespace verdict {

// Releases a text that invoke left in a result: its heap copies are freed,
// its one static text ("Child process created") is left alone.
void free_result_text(char* text) noexcept;

struct result_text_deleter {
  void operator()(char* text) const noexcept { free_result_text(text); }
};

// Owns a result's text.
using result_text = std::unique_ptr<char, result_text_deleter>;

}  // namespace verdict
