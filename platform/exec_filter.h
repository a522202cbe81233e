#pragma once

// A seccomp filter that hands every execve and execveat to the tracer at its
// entry (SECCOMP_RET_TRACE), while the image it is about to replace is still
// there to be measured: the exec event of ptrace comes only after the old
// memory is gone, with its peak. Installed beside the containment's filter
// under a memory limit (containment::guard_memory); it inspects no argument,
// so the kernel keeps its verdict for every other call in its cache and the
// filter costs them nothing.

#include <linux/filter.h>

namespace platform {

// Plain data, built once, for the child to install before exec. A call it
// hands on fails with ENOSYS unless a tracer asks for these stops
// (PTRACE_O_TRACESECCOMP).
const sock_fprog& exec_entry_filter();

}  // namespace platform
