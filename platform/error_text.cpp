#include "platform/error_text.h"

#include <cstdlib>
#include <cstring>
#include <string>

namespace platform {

char* system_error_text(int error_code) {
  char buffer[256];
  // The GNU strerror_r returns the text, which need not be in the buffer.
  const char* text = strerror_r(error_code, buffer, sizeof buffer);
  const std::size_t length = std::strcspn(text, "\r\n");
  char* copy = static_cast<char*>(std::malloc(length + 1));
  if (copy != nullptr) {
    std::memcpy(copy, text, length);
    copy[length] = '\0';
  }
  return copy;
}

char* failure_text(std::string_view what, int error_code) {
  std::string text(what);
  if (error_code != 0) {
    char* system_text = system_error_text(error_code);
    text += ": ";
    text += system_text != nullptr ? system_text : "";
    std::free(system_text);
  }
  return strdup(text.c_str());
}

}  // namespace platform
