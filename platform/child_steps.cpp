// Built without sanitizers (see CMakeLists.txt), as debuggee_child.cpp and
// box_child.cpp, whose children call it while sharing the caller's memory.

#include "platform/child_steps.h"

#include <signal.h>
#include <sys/prctl.h>
#include <sys/syscall.h>

#include <cerrno>

#include "platform/raw_syscall.h"

namespace platform {

using raw::address;
using raw::leave;
using raw::sys;

void report_and_exit(const child_plan& plan, long result, child_step step, int item) {
  const child_failure failure{static_cast<int>(-result), step, item};
  while (sys(SYS_write, plan.error_pipe, address(&failure), sizeof failure) == -EINTR) {
  }
  leave(127);
}

void check(const child_plan& plan, long result, child_step step, int item) {
  if (result < 0) report_and_exit(plan, result, step, item);
}

void die_with_parent(const child_plan& plan) {
  sys(SYS_prctl, PR_SET_PDEATHSIG, SIGKILL);
  if (plan.box == nullptr && sys(SYS_getppid) != plan.parent) leave(127);
}

}  // namespace platform
