#include "own_stack_thread.h"

#include <pthread.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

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

// The size of a transparent huge page on x86-64.
constexpr std::size_t kHugePageBytes = std::size_t{2} << 20;

std::size_t round_up(std::size_t value, std::size_t step) {
  return (value + step - 1) / step * step;
}

// An anonymous mapping for a thread's stack: `usable()` bytes, a whole number of huge
// pages, above one guard page that faults on any access, so that an overflow stops
// the program.
class StackMapping {
 public:
  explicit StackMapping(std::size_t usable_bytes)
      : guard_(static_cast<std::size_t>(::sysconf(_SC_PAGESIZE))),
        usable_(round_up(usable_bytes, kHugePageBytes)) {
    // Placed on a huge-page boundary, the usable part can be served by huge pages
    // from end to end; anywhere else, only the huge pages that fit whole inside it
    // are, and the rest costs a page fault per 4 KiB. Aligning takes a huge page
    // more for a moment; where even that is refused (a tight address-space limit),
    // the mapping is made where it falls.
    if (!map(kHugePageBytes) && !map(0)) return;
    if (::mprotect(base_, guard_, PROT_NONE) != 0) error_ = errno;
    // Only a hint: where huge pages are off, small ones serve.
    ::madvise(bottom(), usable_, MADV_HUGEPAGE);
  }
  ~StackMapping() {
    if (base_ != nullptr) ::munmap(base_, guard_ + usable_);
  }
  StackMapping(const StackMapping&) = delete;
  StackMapping& operator=(const StackMapping&) = delete;

  int error() const { return error_; }
  void* bottom() const { return base_ + guard_; }
  std::size_t usable() const { return usable_; }

 private:
  // Maps the guard page and the usable part, the latter starting at a multiple of
  // `alignment` (a power of two; 0 for none) by mapping that much more and unmapping
  // what lies outside.
  bool map(std::size_t alignment) {
    const std::size_t length = guard_ + usable_ + alignment;
    void* mapped = ::mmap(nullptr, length, PROT_READ | PROT_WRITE,
                          MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE | MAP_STACK, -1, 0);
    if (mapped == MAP_FAILED) {
      error_ = errno;
      return false;
    }
    char* const start = static_cast<char*>(mapped);
    std::uintptr_t usable_at = reinterpret_cast<std::uintptr_t>(start) + guard_;
    if (alignment != 0) usable_at = round_up(usable_at, alignment);
    char* const base = start + (usable_at - guard_ - reinterpret_cast<std::uintptr_t>(start));
    char* const end = base + guard_ + usable_;
    if (base != start) ::munmap(start, static_cast<std::size_t>(base - start));
    if (end != start + length) ::munmap(end, static_cast<std::size_t>(start + length - end));
    base_ = base;
    error_ = 0;
    return true;
  }

  std::size_t guard_;
  std::size_t usable_;
  char* base_ = nullptr;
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
