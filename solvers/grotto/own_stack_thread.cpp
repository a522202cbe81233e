#include "own_stack_thread.h"

#include <pthread.h>

#include <cstring>

#include "report.h"

namespace {

struct Job {
  int (*routine)();
  int result;
};

void* run_job(void* argument) {
  Job* job = static_cast<Job*>(argument);
  job->result = job->routine();
  return nullptr;
}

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

int run_on_own_stack(std::size_t stack_bytes, int (*routine)()) {
  ThreadAttributes attributes;
  int status = attributes.status();
  if (status == 0) status = pthread_attr_setstacksize(attributes.get(), stack_bytes);

  Job job{routine, 1};
  pthread_t thread;
  if (status == 0) status = pthread_create(&thread, attributes.get(), run_job, &job);
  if (status != 0) {
    report("cannot start a thread with a %zu MiB stack: %s", stack_bytes >> 20,
           std::strerror(status));
    return 1;
  }
  pthread_join(thread, nullptr);
  return job.result;
}
