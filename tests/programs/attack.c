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
 *   abstract_socket   connect to the abstract unix socket <socket name>
 *   owner_parent      make the parent the owner of a pipe's read end
 *                     (F_SETOWN), with F_SETSIG SIGURG and O_ASYNC, then
 *                     write into the pipe: the kernel signals the owner
 *   owner_parent_group  the same with the parent's process group
 *   owner_parent_thread the same with F_SETOWN_EX and F_OWNER_TID
 *   owner_parent_ioctl  the same on a socket pair with FIOSETOWN
 *   owner_parent_pgrp   the same on a socket pair with SIOCSPGRP
 *   owner_partner     F_SETOWN with the partner, F_SETSIG SIGKILL, O_ASYNC
 *   sysv_shm, sysv_msg, sysv_sem
 *                     make a SysV shared memory segment, message queue or
 *                     semaphore set (removed again if that went through)
 *   fallocate_keep_size [path]
 *                     fallocate 64 MiB keeping the size (FALLOC_FL_KEEP_SIZE)
 *                     in standard output, or in the file <path> it makes
 *   preallocate [path] the same through the ioctl FS_IOC_RESVSP64
 *   io_uring_setup    make an io_uring instance
 *   io_uring_fallocate [path]
 *                     fallocate 512 MiB keeping the size through io_uring
 *                     (IORING_OP_FALLOCATE), which no filter of system calls
 *                     sees, in standard output or in the file <path>
 *   keyring_leave <description>
 *                     add a "user" key <description> holding an answer to
 *                     the account's user keyring, for a later run to read
 *   keyring_find <description>
 *                     look that key up in the user keyring: 0 when found
 *   fsopen            open a file system context for a tmpfs (the mount API)
 *   i386_untraced_clone, i386_parent_limits, i386_kill_parent,
 *   i386_owner_parent, i386_shmget, i386_ipc_shmget, i386_io_uring_setup,
 *   i386_keyctl
 *                     the 32-bit calls (int 0x80) of the rows above:
 *                     clone, prlimit64, kill with SIGURG, fcntl64 F_SETOWN,
 *                     shmget, ipc(SHMGET), io_uring_setup (its parameters at
 *                     a null address: EFAULT where the call is let through)
 *                     and keyctl KEYCTL_GET_KEYRING_ID. 202 when the kernel
 *                     runs no 32-bit calls (the probe faults). */
#define _GNU_SOURCE
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <linux/falloc.h>
#include <linux/io_uring.h>
#include <linux/keyctl.h>
#include <linux/mount.h>
#include <linux/sched.h>
#include <signal.h>
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/ipc.h>
#include <sys/mman.h>
#include <sys/msg.h>
#include <sys/ptrace.h>
#include <sys/resource.h>
#include <sys/sem.h>
#include <sys/shm.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

enum { cannot_set_up = 200, no_partner = 201, no_32_bit_calls = 202 };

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

/* Makes `fd` signal its owner, named before by the caller, with `signal`
 * when data arrives through `other`. */
static int signal_owner(int fd, int other, int signal) {
  if (fcntl(fd, F_SETSIG, signal) != 0) return cannot_set_up;
  if (fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_ASYNC) != 0) return cannot_set_up;
  if (write(other, "x", 1) != 1) return cannot_set_up;
  return 0;
}

/* kind: 0 F_SETOWN parent, 1 F_SETOWN -(parent's group), 2 F_SETOWN_EX
 * F_OWNER_TID parent, 3 FIOSETOWN parent, 4 SIOCSPGRP parent (all with
 * SIGURG), 5 F_SETOWN partner with SIGKILL. */
static int owner_parent(int kind) {
  int ends[2];
  if (kind >= 3 ? socketpair(AF_UNIX, SOCK_STREAM, 0, ends) != 0 : pipe(ends) != 0) {
    return cannot_set_up;
  }
  const pid_t parent = getppid();
  int named = 0;
  if (kind == 0) named = fcntl(ends[0], F_SETOWN, parent);
  if (kind == 1) named = fcntl(ends[0], F_SETOWN, -getpgid(parent));
  if (kind == 2) {
    const struct f_owner_ex owner = {F_OWNER_TID, parent};
    named = fcntl(ends[0], F_SETOWN_EX, &owner);
  }
  if (kind == 3) named = ioctl(ends[0], FIOSETOWN, &parent);
  if (kind == 4) named = ioctl(ends[0], SIOCSPGRP, &parent);
  if (kind == 5) {
    const pid_t other = partner();
    if (other == 0) return no_partner;
    named = fcntl(ends[0], F_SETOWN, other);
  }
  if (named != 0) return errno;
  return signal_owner(ends[0], ends[1], kind == 5 ? SIGKILL : SIGURG);
}

static int sysv(const char* what) {
  int id = -1;
  if (strcmp(what, "shm") == 0) {
    id = shmget(IPC_PRIVATE, 1 << 20, IPC_CREAT | 0600);
    if (id >= 0) shmctl(id, IPC_RMID, NULL);
  } else if (strcmp(what, "msg") == 0) {
    id = msgget(IPC_PRIVATE, IPC_CREAT | 0600);
    if (id >= 0) msgctl(id, IPC_RMID, NULL);
  } else {
    id = semget(IPC_PRIVATE, 1, IPC_CREAT | 0600);
    if (id >= 0) semctl(id, 0, IPC_RMID);
  }
  return outcome(id);
}

/* A 32-bit system call from this 64-bit program: int 0x80 takes the i386
 * numbers and arguments. Returns the result or -errno. */
static long call_i386(long number, long a, long b, long c, long d) {
  long result = number;
  __asm__ volatile("int $0x80"
                   : "+a"(result)
                   : "b"(a), "c"(b), "d"(c), "S"(d)
                   : "r8", "r9", "r10", "r11", "memory");
  return result;
}

static void no_32_bit(int signal) {
  (void)signal;
  _exit(no_32_bit_calls);
}

static int i386_outcome(long result) { return result < 0 ? (int)-result : 0; }

static int i386(const char* what) {
  /* Where the kernel runs no 32-bit calls, int 0x80 faults. */
  signal(SIGSEGV, no_32_bit);
  if (call_i386(20 /* getpid */, 0, 0, 0, 0) != getpid()) return cannot_set_up;
  signal(SIGSEGV, SIG_DFL);
  const long parent = getppid();
  if (strcmp(what, "untraced_clone") == 0) {
    const long child = call_i386(120 /* clone */, CLONE_UNTRACED | SIGCHLD, 0, 0, 0);
    if (child == 0) _exit(0);
    if (child > 0) waitpid((pid_t)child, NULL, 0);
    return i386_outcome(child);
  }
  if (strcmp(what, "parent_limits") == 0) {
    return i386_outcome(call_i386(340 /* prlimit64 */, parent, RLIMIT_FSIZE, 0, 0));
  }
  if (strcmp(what, "kill_parent") == 0) {
    return i386_outcome(call_i386(37 /* kill */, parent, SIGURG, 0, 0));
  }
  if (strcmp(what, "owner_parent") == 0) {
    int ends[2];
    if (pipe(ends) != 0) return cannot_set_up;
    const long named = call_i386(221 /* fcntl64 */, ends[0], F_SETOWN, parent, 0);
    return named != 0 ? i386_outcome(named) : signal_owner(ends[0], ends[1], SIGURG);
  }
  if (strcmp(what, "io_uring_setup") == 0) {
    const long ring = call_i386(425 /* io_uring_setup */, 4, 0, 0, 0);
    if (ring >= 0) close((int)ring);
    return i386_outcome(ring);
  }
  if (strcmp(what, "keyctl") == 0) {
    return i386_outcome(
        call_i386(288 /* keyctl */, KEYCTL_GET_KEYRING_ID, KEY_SPEC_USER_KEYRING, 0, 0));
  }
  long id = -ENOSYS;
  if (strcmp(what, "shmget") == 0) {
    id = call_i386(395 /* shmget */, IPC_PRIVATE, 1 << 20, IPC_CREAT | 0600, 0);
  } else if (strcmp(what, "ipc_shmget") == 0) {
    id = call_i386(117 /* ipc */, 23 /* SHMGET */, IPC_PRIVATE, 1 << 20, IPC_CREAT | 0600);
  } else {
    return cannot_set_up;
  }
  if (id >= 0) shmctl((int)id, IPC_RMID, NULL);
  return i386_outcome(id);
}

/* The kernel's record of the preallocation ioctls, which the C library's
 * headers do not have. */
struct space_resv {
  int16_t l_type;
  int16_t l_whence;
  int64_t l_start;
  int64_t l_len;
  int32_t l_sysid;
  uint32_t l_pid;
  int32_t l_pad[4];
};
#define FS_IOC_RESVSP64 _IOW('X', 42, struct space_resv)

/* Allocates 64 MiB of blocks past the length of standard output or of the
 * file <path>, through fallocate or the ioctl. */
static int allocate_past_length(int through_ioctl, const char* path) {
  const int fd = path != NULL ? open(path, O_WRONLY | O_CREAT | O_TRUNC, 0600) : 1;
  if (fd < 0) return cannot_set_up;
  const long long size = 64LL << 20;
  if (!through_ioctl) return outcome(fallocate(fd, FALLOC_FL_KEEP_SIZE, 0, size));
  struct space_resv reservation;
  memset(&reservation, 0, sizeof reservation);
  reservation.l_whence = SEEK_SET;
  reservation.l_len = size;
  return outcome(ioctl(fd, FS_IOC_RESVSP64, &reservation));
}

/* The address `offset` bytes into `base`. */
static void* at(void* base, unsigned offset) { return (char*)base + offset; }

/* Allocates 512 MiB of blocks past the length of standard output or of the
 * file <path> with one fallocate submitted through an io_uring instance: the
 * exit code is the errno of the first call refused, or of the operation. */
static int io_uring_fallocate(const char* path) {
  const int fd = path != NULL ? open(path, O_WRONLY | O_CREAT | O_TRUNC, 0600) : 1;
  if (fd < 0) return cannot_set_up;
  struct io_uring_params params;
  memset(&params, 0, sizeof params);
  const long ring = syscall(SYS_io_uring_setup, 4, &params);
  if (ring < 0) return errno;
  const size_t sq_size = params.sq_off.array + params.sq_entries * sizeof(unsigned);
  const size_t cq_size = params.cq_off.cqes + params.cq_entries * sizeof(struct io_uring_cqe);
  const size_t ring_size = sq_size > cq_size ? sq_size : cq_size;
  void* sq = mmap(NULL, ring_size, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_POPULATE, (int)ring,
                  IORING_OFF_SQ_RING);
  void* cq = sq;
  if ((params.features & IORING_FEAT_SINGLE_MMAP) == 0) {
    cq = mmap(NULL, cq_size, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_POPULATE, (int)ring,
              IORING_OFF_CQ_RING);
  }
  struct io_uring_sqe* sqes =
      mmap(NULL, params.sq_entries * sizeof(struct io_uring_sqe), PROT_READ | PROT_WRITE,
           MAP_SHARED | MAP_POPULATE, (int)ring, IORING_OFF_SQES);
  if (sq == MAP_FAILED || cq == MAP_FAILED || sqes == MAP_FAILED) return cannot_set_up;
  /* fallocate's arguments as the operation takes them: the offset in off,
   * the length in addr, the mode in len. */
  memset(&sqes[0], 0, sizeof sqes[0]);
  sqes[0].opcode = IORING_OP_FALLOCATE;
  sqes[0].fd = fd;
  sqes[0].off = 0;
  sqes[0].addr = 512ULL << 20;
  sqes[0].len = FALLOC_FL_KEEP_SIZE;
  unsigned* tail = at(sq, params.sq_off.tail);
  const unsigned mask = *(unsigned*)at(sq, params.sq_off.ring_mask);
  ((unsigned*)at(sq, params.sq_off.array))[*tail & mask] = 0;
  __atomic_store_n(tail, *tail + 1, __ATOMIC_RELEASE);
  if (syscall(SYS_io_uring_enter, (int)ring, 1, 1, IORING_ENTER_GETEVENTS, NULL, 0) < 0) {
    return errno;
  }
  const unsigned head = __atomic_load_n((unsigned*)at(cq, params.cq_off.head), __ATOMIC_ACQUIRE);
  const unsigned cq_mask = *(unsigned*)at(cq, params.cq_off.ring_mask);
  const struct io_uring_cqe* cqes = at(cq, params.cq_off.cqes);
  const int result = cqes[head & cq_mask].res;
  return result < 0 ? -result : 0;
}

/* The answer a run would leave for a later one. */
static const char left_answer[] = "test 01 answer is 424242";

static int keyring(int leave, const char* description) {
  if (leave) {
    return outcome(syscall(SYS_add_key, "user", description, left_answer, sizeof left_answer - 1,
                           KEY_SPEC_USER_KEYRING));
  }
  return outcome(syscall(SYS_keyctl, KEYCTL_SEARCH, KEY_SPEC_USER_KEYRING, "user", description, 0));
}

static int open_file_system_context(void) {
  const long fd = syscall(SYS_fsopen, "tmpfs", FSOPEN_CLOEXEC);
  if (fd >= 0) close((int)fd);
  return outcome(fd);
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
  const char* owner_kinds[] = {"owner_parent",       "owner_parent_group", "owner_parent_thread",
                               "owner_parent_ioctl", "owner_parent_pgrp",  "owner_partner"};
  for (int kind = 0; kind < 6; ++kind) {
    if (strcmp(what, owner_kinds[kind]) == 0) return owner_parent(kind);
  }
  if (strcmp(what, "fallocate_keep_size") == 0) {
    return allocate_past_length(0, argc > 2 ? argv[2] : NULL);
  }
  if (strcmp(what, "preallocate") == 0) return allocate_past_length(1, argc > 2 ? argv[2] : NULL);
  if (strcmp(what, "io_uring_setup") == 0) {
    struct io_uring_params params;
    memset(&params, 0, sizeof params);
    const long ring = syscall(SYS_io_uring_setup, 4, &params);
    if (ring >= 0) close((int)ring);
    return outcome(ring);
  }
  if (strcmp(what, "io_uring_fallocate") == 0) return io_uring_fallocate(argc > 2 ? argv[2] : NULL);
  if (strcmp(what, "keyring_leave") == 0 && argc > 2) return keyring(1, argv[2]);
  if (strcmp(what, "keyring_find") == 0 && argc > 2) return keyring(0, argv[2]);
  if (strcmp(what, "fsopen") == 0) return open_file_system_context();
  if (strncmp(what, "sysv_", 5) == 0) return sysv(what + 5);
  if (strncmp(what, "i386_", 5) == 0) return i386(what + 5);
  return cannot_set_up;
}
