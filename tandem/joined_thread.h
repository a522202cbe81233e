#pragma once

#include <pthread.h>

#include <cstddef>

namespace tandem {

// A thread with a stack of a size of its own choosing, joined at the latest
// when the object goes. A thread of the default size takes its stack size
// from the stack limit (ulimit -s), which an outer judge may set as high as
// its address-space limit: such a thread could not start at all.
class joined_thread {
 public:
  joined_thread() = default;
  ~joined_thread() { join(); }
  joined_thread(const joined_thread&) = delete;
  joined_thread& operator=(const joined_thread&) = delete;

  // Runs body(argument) on a new thread with `stack_bytes` of stack (at least
  // the system's minimum). Returns 0, or the error number when the thread
  // cannot be created. At most one thread per object.
  int start(std::size_t stack_bytes, void* (*body)(void*), void* argument);

  // Waits for the thread's end; does nothing when none runs.
  void join();

 private:
  pthread_t thread_{};
  bool joinable_ = false;
};

}  // namespace tandem
