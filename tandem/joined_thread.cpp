#include "tandem/joined_thread.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace tandem {

int joined_thread::start(std::size_t stack_bytes, void* (*body)(void*), void* argument) {
  if (joinable_) return EBUSY;
  const long least = ::sysconf(_SC_THREAD_STACK_MIN);
  stack_bytes = std::max(stack_bytes, least > 0 ? static_cast<std::size_t>(least) : 16384);
  pthread_attr_t attributes;
  if (const int error = ::pthread_attr_init(&attributes); error != 0) return error;
  int error = ::pthread_attr_setstacksize(&attributes, stack_bytes);
  if (error == 0) error = ::pthread_create(&thread_, &attributes, body, argument);
  ::pthread_attr_destroy(&attributes);
  joinable_ = error == 0;
  return error;
}

void joined_thread::join() {
  if (!joinable_) return;
  ::pthread_join(thread_, nullptr);
  joinable_ = false;
}

}  // namespace tandem
