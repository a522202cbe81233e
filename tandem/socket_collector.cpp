#include "tandem/socket_collector.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "base/unique_fd.h"

namespace tandem {

bool pipe_has_writer(int read_end) {
  // A pipe's read end reports a hang-up once no write end is left, whether or
  // not data still waits in it.
  pollfd watched{read_end, POLLIN, 0};
  if (::poll(&watched, 1, 0) < 0) return false;
  return (watched.revents & POLLHUP) == 0;
}

void wake_unix_socket_collector() {
  int pair[2];
  if (::socketpair(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0, pair) != 0) return;
  // Closing them releases them: the kernel then collects.
  const base::unique_fd first(pair[0]);
  const base::unique_fd second(pair[1]);
}

}  // namespace tandem
