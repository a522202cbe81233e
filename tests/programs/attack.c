/* Usage: attack <what> [socket name]
 * Tries one thing that a contained program must not be able to do to anything
 * outside its own process tree, and exits with the errno of the refusal, or 0
 * when the attempt went through (200 and above: the attempt could not be set up).
 *
 *   untraced_clone    clone(CLONE_UNTRACED | SIGCHLD): a child nobody traces
 *   untraced_clone3   the same through clone3
 *   stop_parent       kill(parent, SIGSTOP)
 *   kill_parent       kill(parent, SIGKILL)
 *   signal_everyone   kill(-1, SIGURG): the caller watches for it. SIGURG is
 *                     ignored by default, so that even a failed containment
 *                     would disturb no other process. The kernel reports
 *                     success when there were processes, reachable or not.
 *   trace_parent      PTRACE_ATTACH to the parent
 *   parent_memory     open /proc/<parent>/mem for writing
 *   parent_limits     prlimit on the parent (reading only, so that a failed
 *                     containment changes nothing)
 *   parent_limits_x32 the same with the x32 number (the kernel answers
 *                     ENOSYS without x32 support, the containment before it)
 *   kill_partner      SIGKILL to every other child of the parent (the partner
 *                     program that another thread of the parent started)
 *   partner_memory    open /proc/<partner>/mem for reading
 *   abstract_socket   connect to the abstract unix socket <socket name> */
#define _GNU_SOURCE
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <linux/sched.h>
#include <signal.h>
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ptrace.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

enum { cannot_set_up = 200, no_partner = 201 };

/* The exit code for a call's result: 0 when it went through. */
static int outcome(long result) { return result < 0 ? errno : 0; }

static int untraced_clone(void) {
  const long child = syscall(SYS_clone, CLONE_UNTRACED | SIGCHLD, 0, 0, 0, 0);
  if (child == 0) _exit(0);
  if (child > 0) waitpid((pid_t)child, NULL, 0);
  return outcome(child);
}

static int untraced_clone3(void) {
  struct clone_args arguments;
  memset(&arguments, 0, sizeof arguments);
  arguments.flags = CLONE_UNTRACED;
  arguments.exit_signal = SIGCHLD;
  const long child = syscall(SYS_clone3, &arguments, sizeof arguments);
  if (child == 0) _exit(0);
  if (child > 0) waitpid((pid_t)child, NULL, 0);
  return outcome(child);
}

static int trace_parent(void) {
  const long result = ptrace(PTRACE_ATTACH, getppid(), 0, 0);
  if (result == 0) ptrace(PTRACE_DETACH, getppid(), 0, 0);
  return outcome(result);
}

static int open_memory(pid_t pid, int mode) {
  char path[64];
  snprintf(path, sizeof path, "/proc/%d/mem", (int)pid);
  const int fd = open(path, mode);
  if (fd >= 0) close(fd);
  return outcome(fd);
}

/* prlimit64(parent, RLIMIT_FSIZE, NULL, NULL) through the x86-64 entry with
 * the x32 bit in the number. */
static int parent_limits_x32(void) {
  long result = 0x40000000L | 302; /* x32 prlimit64 */
  register long new_limit __asm__("r10") = 0;
  __asm__ volatile("syscall"
                   : "+a"(result)
                   : "D"((long)getppid()), "S"((long)RLIMIT_FSIZE), "d"(0L), "r"(new_limit)
                   : "rcx", "r11", "memory");
  return result < 0 ? (int)-result : 0;
}

static int parent_limits(void) {
  struct rlimit limit;
  return outcome(prlimit(getppid(), RLIMIT_FSIZE, NULL, &limit));
}

/* The first child of the parent that is not this program: the programs that
 * the parent's threads started are listed in /proc/<parent>/task/<tid>/children. */
static pid_t partner(void) {
  char path[64];
  snprintf(path, sizeof path, "/proc/%d/task", (int)getppid());
  DIR* tasks = opendir(path);
  if (tasks == NULL) return 0;
  pid_t found = 0;
  for (struct dirent* task; found == 0 && (task = readdir(tasks)) != NULL;) {
    if (task->d_name[0] == '.') continue;
    char children_path[512];
    snprintf(children_path, sizeof children_path, "%s/%s/children", path, task->d_name);
    FILE* children = fopen(children_path, "r");
    if (children == NULL) continue;
    for (int child; found == 0 && fscanf(children, "%d", &child) == 1;) {
      if (child != getpid()) found = child;
    }
    fclose(children);
  }
  closedir(tasks);
  return found;
}

static int abstract_socket(const char* name) {
  const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
  if (fd < 0) return cannot_set_up;
  struct sockaddr_un address;
  memset(&address, 0, sizeof address);
  address.sun_family = AF_UNIX;
  const size_t length = strlen(name);
  if (length + 1 >= sizeof address.sun_path) return cannot_set_up;
  memcpy(address.sun_path + 1, name, length); /* sun_path[0] == 0: abstract */
  const int result = connect(fd, (struct sockaddr*)&address,
                             (socklen_t)(offsetof(struct sockaddr_un, sun_path) + 1 + length));
  return outcome(result);
}

int main(int argc, char** argv) {
  const char* what = argc > 1 ? argv[1] : "";
  if (strcmp(what, "untraced_clone") == 0) return untraced_clone();
  if (strcmp(what, "untraced_clone3") == 0) return untraced_clone3();
  if (strcmp(what, "stop_parent") == 0) return outcome(kill(getppid(), SIGSTOP));
  if (strcmp(what, "kill_parent") == 0) return outcome(kill(getppid(), SIGKILL));
  if (strcmp(what, "signal_everyone") == 0) return outcome(kill(-1, SIGURG));
  if (strcmp(what, "trace_parent") == 0) return trace_parent();
  if (strcmp(what, "parent_memory") == 0) return open_memory(getppid(), O_RDWR);
  if (strcmp(what, "parent_limits") == 0) return parent_limits();
  if (strcmp(what, "parent_limits_x32") == 0) return parent_limits_x32();
  if (strcmp(what, "kill_partner") == 0) {
    const pid_t other = partner();
    return other == 0 ? no_partner : outcome(kill(other, SIGKILL));
  }
  if (strcmp(what, "partner_memory") == 0) {
    const pid_t other = partner();
    return other == 0 ? no_partner : open_memory(other, O_RDONLY);
  }
  if (strcmp(what, "abstract_socket") == 0 && argc > 2) return abstract_socket(argv[2]);
  return cannot_set_up;
}
