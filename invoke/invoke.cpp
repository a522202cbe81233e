#include "invoke/invoke.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

// Placeholder until the supervised run lands: reports that nothing was started.
extern "C" __attribute__((visibility("default"))) void invoke(const char*, const char*,
                                                              const invoke_params*,
                                                              invoke_result* result,
                                                              invoke_callback) {
  errno = 0;
  if (result == nullptr) return;
  result->outcome = INVOKE_FAILED;
  result->text = strdup("not implemented");
}
