#include "own_stack_thread.h"

#include <pthread.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>

namespace {

struct Job {
  int (*routine)(void*);
  void* argument;
  int result;
};

void* run_job(void* argument) {
  Job* job = static_cast<Job*>(argument);
  job->result = job->routine(job->argument);
  return nullptr;
}

// An anonymous mapping for a thread's stack: `usable()` bytes above one guard page
// that faults on any access, so that an overflow stops the program.
class StackMapping {
 public:
  explicit StackMapping(std::size_t usable_bytes)
      : guard_(static_cast<std::size_t>(::sysconf(_SC_PAGESIZE))), usable_(usable_bytes) {
    base_ = ::mmap(nullptr, guard_ + usable_, PROT_READ | PROT_WRITE,
                   MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE | MAP_STACK, -1, 0);
    if (base_ == MAP_FAILED) {
      error_ = errno;
      return;
    }
    if (::mprotect(base_, guard_, PROT_NONE) != 0) error_ = errno;
    // Only a hint: where huge pages are off, small ones serve.
    ::madvise(bottom(), usable_, MADV_HUGEPAGE);
  }
  ~StackMapping() {
    if (base_ != MAP_FAILED) ::munmap(base_, guard_ + usable_);
  }
  StackMapping(const StackMapping&) = delete;
  StackMapping& operator=(const StackMapping&) = delete;

  int error() const { return error_; }
  void* bottom() const { return static_cast<char*>(base_) + guard_; }
  std::size_t usable() const { return usable_; }

 private:
  std::size_t guard_;
  std::size_t usable_;
  void* base_ = MAP_FAILED;
  int error_ = 0;
};

// Owns a pthread attribute object.
class ThreadAttributes {
 public:
  ThreadAttributes() : status_(pthread_attr_init(&attributes_)) {}
  ~ThreadAttributes() {
    if (status_ == 0) pthread_attr_destroy(&attributes_);
  }
  ThreadAttributes(const ThreadAttributes&) = delete;
  ThreadAttributes& operator=(const ThreadAttributes&) = delete;

  int status() const { return status_; }
  pthread_attr_t* get() { return &attributes_; }

 private:
  pthread_attr_t attributes_;
  int status_;
};

}  // namespace

std::optional<int> run_on_own_stack(std::size_t stack_bytes, int (*routine)(void*),
                                    void* argument) {
  // Declared first, so that it is unmapped last: after the join, when the thread is off it.
  const StackMapping stack(stack_bytes);
  ThreadAttributes attributes;
  int status = stack.error() != 0 ? stack.error() : attributes.status();
  if (status == 0) status = pthread_attr_setstack(attributes.get(), stack.bottom(), stack.usable());

  Job job{routine, argument, 1};
  pthread_t thread;
  if (status == 0) status = pthread_create(&thread, attributes.get(), run_job, &job);
  if (status != 0) return std::nullopt;
  pthread_join(thread, nullptr);
  return job.result;
}
