#include "platform/reaping.h"

#include <signal.h>
#include <sys/wait.h>

#include <cerrno>

#include "platform/tracing.h"

namespace platform {

void kill_and_reap(pid_t pid, reaped_on_the_way others) {
  kill_process(pid);
  const pid_t waited_for = others == reaped_on_the_way::everyone ? -1 : pid;
  for (;;) {
    int status = 0;
    const pid_t waited = waitpid(waited_for, &status, __WALL | __WNOTHREAD);
    if (waited < 0 && errno == EINTR) continue;
    if (waited < 0) return;  // ECHILD: nothing left
    if (WIFSTOPPED(status)) {
      resume(waited, 0);
    } else if (waited == pid) {
      return;
    }
  }
}

}  // namespace platform
