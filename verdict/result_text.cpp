/*
 * Frees heap texts, recognising the static one by its characters.
 */
#include "verdict/result_text.h"

#include <cstdlib>
#include <cstring>

#include "invoke/invoke.h"

namespace verdict {

void free_result_text(char* text) noexcept {
  // Null is tested first: strcmp requires a string.
  if (text != nullptr && std::strcmp(text, INVOKE_CHILD_PROCESS_TEXT) != 0) std::free(text);
}

}  // namespace verdict
