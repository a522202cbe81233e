#include "command/process_setup.h"

#include <fcntl.h>
#include <linux/close_range.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>

namespace command {

namespace {

// For kernels without close_range (before 5.11): each descriptor below the
// limit on their number, which an outer judge keeps small. The cap bounds the
// loop when the limit is huge.
void mark_close_on_exec_one_by_one() {
  constexpr rlim_t most_descriptors = 1 << 16;
  rlimit limit{};
  const rlim_t end =
      ::getrlimit(RLIMIT_NOFILE, &limit) == 0 ? std::min(limit.rlim_cur, most_descriptors) : 1024;
  for (rlim_t fd = 3; fd < end; ++fd) {
    const int flags = ::fcntl(static_cast<int>(fd), F_GETFD);
    if (flags >= 0) ::fcntl(static_cast<int>(fd), F_SETFD, flags | FD_CLOEXEC);
  }
}

}  // namespace

void prepare_process() noexcept {
  if (::close_range(3, ~0U, CLOSE_RANGE_CLOEXEC) != 0) mark_close_on_exec_one_by_one();
  ::signal(SIGPIPE, SIG_IGN);
}

}  // namespace command
