/*
 * invoke.h - run one program under a CPU-time, memory and idleness limit.
 *
 * The records below cross the exported function `invoke` and are a fixed
 * binary interface: fields stand in the order given, with the natural
 * alignment of the platform (on x86-64 pointers and handles take 8 bytes, the
 * boolean one byte, the floats are IEEE doubles). The layout is checked at
 * compile time at the end of this header.
 *
 * Usable from C (C11) and C++.
 *
 * Signals. `invoke` waits for its program's events on the calling thread and
 * breaks each wait with a per-thread timer that sends INVOKE_WAKE_SIGNAL
 * (the real-time signal SIGRTMAX - 1). It installs a no-op handler for that
 * signal, without SA_RESTART, and unblocks it only around the wait. A caller
 * must not use that signal for anything else.
 *
 * Children. The calling thread becomes the tracer of the program and of every
 * process it creates, and waits for any of its own children and tracees
 * (wait4 with -1 and __WNOTHREAD). While a run is on, that thread must have no
 * other children that it expects to reap itself, and no thread may reap with
 * waitpid(-1, ...) without __WNOTHREAD (a SIGCHLD handler that does is the
 * usual culprit): either would take the run's events.
 *
 * Start. The program is started the way posix_spawn starts one (a child that
 * shares the caller's memory on a small stack of its own: nothing of the
 * caller is copied), stops once before exec so that the tracing options are
 * set, and is killed if the calling thread ends at any moment from its
 * creation on (PR_SET_PDEATHSIG; the thread, not the caller's process).
 *
 * Memory. With a memory limit, the program is put into a memory cgroup of its
 * own before exec wherever the caller may make one (as root, or in a cgroup
 * subtree delegated to its account with the memory controller), inside the
 * caller's own group (v2: a caller alone in its group is first moved into a
 * leaf below it at its first run with a memory limit, if no program of its
 * own is in the group then, so that the group may give the memory
 * controller to its children; v1: the caller's memory group); found from the
 * process's own situation, with no setting. The kernel then refuses
 * the program and its further processes any memory past the limit (memory
 * files, shared memory and page tables included, swap not used), and an
 * out-of-memory kill in the group is INVOKE_MEMORY_LIMIT. The group is
 * removed when the call returns; groups of a caller that was killed are
 * removed by a later call. A group begun but not set up is INVOKE_FAILED with
 * the file and the system's text; where none can be made the resident set is
 * sampled (about ten times a second) and checked at the program's exit.
 *
 * Box. Unless INVOKE_NO_BOX is given, the program starts in namespaces of
 * its own, decided from the process's own situation: new pid, mount, UTS,
 * IPC and network (unless INVOKE_SHARE_NETWORK) namespaces, and a user
 * namespace of its own when the caller is not root (the caller's uid and gid
 * mapped to themselves). It is pid 2 under a small init of the box that
 * reaps orphans and ends when the box is empty; the tracer stays outside. It
 * sees only its own run's processes in a /proc of its own, POSIX message
 * queues of its own, a host name of its own, and only a loopback device that
 * is down, so that every connection fails at once.
 * Its file system is a root of its own, which holds only: /usr, /etc and the
 * /bin, /sbin, /lib, /lib32, /lib64, /libx32 beside them (read-only; where
 * they are links, the same links); a /dev of null, zero, full, random,
 * urandom, and the links fd, stdin, stdout, stderr; /tmp and /dev/shm of its
 * own (tmpfs, bounded by the memory limit, counted as its memory, gone at
 * the end); the working directory, writable, at its real path; read-only at
 * their own paths, the program's file and its directory, and each argument
 * that is an absolute path of an existing regular file (that file alone,
 * never its directory) or directory; and the caller's further paths
 * (INVOKE_PATHS, read-only or writable). A path named through links shows at
 * its real path, and at the path as named. Nothing else: no other file
 * beside the working directory, no /home, /root, /run, /var, no socket
 * there. A further path that does not exist, or that cannot be shown, fails
 * the start (INVOKE_FAILED, with its name and the system's text). With
 * INVOKE_SHARE_FILES the program sees the caller's whole file system instead,
 * but for its own /proc, /tmp and /dev/shm (the working directory and the
 * program's directory stay in sight where they lie below those).
 * The program holds no privilege: unprivileged, it is not root in its user
 * namespace and has no capability there after its exec; from a root caller
 * it keeps uid 0 (or the account of params.user) but every capability set is
 * emptied before its exec, for good (securebits locked), so it can neither
 * mount nor unmount anything, nor set the host's name; and it sees /etc
 * through an idmapping that maps no account of the host, so that what only
 * root may read there (/etc/shadow, the host's keys) it cannot read either
 * (where /etc's file system cannot be idmapped, whatever there "others" may
 * not read is covered by an empty file or directory).
 * Where the kernel or the account refuses the namespaces for good (the clone
 * fails with EPERM, EACCES, EINVAL or ENOSYS, or with ENOSPC where a
 * /proc/sys/user/max_*_namespaces count is 0: no unprivileged user
 * namespaces, a container that forbids them) the run goes on without the
 * box, and the process's later runs go without one at once; with
 * INVOKE_REQUIRE_BOX the start fails instead (INVOKE_FAILED). Any other
 * failure to make the box (EAGAIN or ENOMEM, retried three times first;
 * ENOSPC, a namespace count reached; a mount of the root) fails the start,
 * with the step and the system's text: never a run without its box.
 *
 * Further processes. Without INVOKE_ALLOW_CHILDREN the program's first
 * further process ends the run (INVOKE_SECURITY_VIOLATION with
 * INVOKE_CHILD_PROCESS_TEXT); with it, the run may hold up to
 * INVOKE_DEFAULT_PROCESS_LIMIT (64) processes at a time, the program
 * included, or as many as process_limit says with INVOKE_PROCESS_LIMIT (0:
 * no bound), and one more is that violation.
 *
 * The end of the run. A limit, a crash, a forbidden further process or the
 * callback's stop ends the program and every further process, also one that
 * outlived the program; with INVOKE_ALLOW_CHILDREN the CPU time of every
 * process of the run counts toward the time limit and the figures. A run in
 * which nothing asks for its end lasts until its last process has ended.
 *
 * Containment. Before exec, without privileges, every program gets:
 *  - no new privileges: set-user-ID and file-capability programs gain nothing;
 *  - a Landlock domain of its own: it cannot trace or read and write the
 *    memory (/proc/<pid>/mem) of any process outside its own tree
 *    (PTRACE_ATTACH fails with EPERM, the open with EACCES). Under a memory
 *    limit, its one file-system rule lets it write files beneath every entry
 *    of / but procfs and cgroup mount points: it cannot reset its peak memory
 *    through /proc/<pid>/clear_refs (EACCES), nor leave its memory cgroup or
 *    raise the group's limit (EACCES), nor mount anything (EPERM); pipes and
 *    sockets, also reopened through /proc/self/fd, are no files to it. On
 *    Landlock ABI 6 and later (Linux 6.12) it also cannot signal them (EPERM;
 *    kill(-1, ...) reaches only its tree) nor connect to an abstract unix
 *    socket made outside it (EPERM);
 *  - a seccomp filter: clone with CLONE_UNTRACED fails with EPERM, clone3
 *    with ENOSYS (the C library then uses clone), prlimit on another process
 *    with EPERM (the program's pid is the one compared with: a further process
 *    names itself by pid 0, as setrlimit does), and shmget, msgget and
 *    semget with ENOSYS: no SysV IPC object, which would outlive the run, can
 *    be made or opened (a 32-bit program gets ENOSYS from every SysV IPC
 *    call); setns, and unshare and clone asking for a new namespace, with
 *    EPERM (no way out of the box, and no namespace of its own in which it
 *    would hold capabilities); io_uring_setup, io_uring_enter and
 *    io_uring_register, and add_key, request_key and keyctl, with ENOSYS, as
 *    on a kernel built without them (io_uring's operations would pass by
 *    every check of this filter; a key of the keyring would outlive the
 *    run); and with EPERM, as to an unprivileged caller, the kernel's doors
 *    that only privilege opens or that reach past the program's own
 *    processes, of no use to a contest program: bpf, userfaultfd,
 *    perf_event_open, process_vm_readv, process_vm_writev, pidfd_getfd,
 *    open_by_handle_at, fanotify_init, mount, umount, umount2, pivot_root,
 *    chroot and the mount API (fsopen, fsconfig, fsmount, fspick, open_tree,
 *    open_tree_attr, move_mount, mount_setattr), init_module, finit_module,
 *    delete_module, kexec_load, kexec_file_load, reboot, swapon, swapoff,
 *    quotactl, quotactl_fd, acct, settimeofday, stime, clock_settime,
 *    adjtimex, clock_adjtime, sethostname, setdomainname, iopl, ioperm,
 *    syslog and vhangup, in every ABI. POSIX shared memory and memory files
 *    stay. Nothing else is refused: threads, fork, vfork, posix_spawn and
 *    exec work as before.
 * On a kernel whose Landlock has no signal scope, the seccomp filter refuses
 * with EPERM kill, tkill, tgkill, rt_sigqueueinfo and rt_tgsigqueueinfo aimed
 * at anything but the program itself (its pid, kill(0, ...) and its own
 * process group: it leads its own session), every pidfd_send_signal, and
 * naming another process or group as the owner of a descriptor, whom the
 * kernel signals when it is ready: fcntl F_SETOWN with anything but the
 * program's pid, 0 or its own group, and outright F_SETOWN_EX, FIOSETOWN and
 * SIOCSPGRP (their target lies behind a pointer) -
 * but only without INVOKE_ALLOW_CHILDREN: with further processes allowed,
 * whose pids no filter can know, such a kernel leaves signals to other
 * processes of the account open. Abstract unix sockets stay open there too.
 * Under a memory limit a second seccomp filter stops every execve and
 * execveat at its entry for the supervisor, which reads the peak of the image
 * before the exec replaces it.
 * On a kernel without Landlock at all (not built, or not enabled at boot),
 * tracing and /proc/<pid>/mem of other processes of the account fall away as
 * well, and so does the refusal of clear_refs: a peak read lower than before
 * ends the run as INVOKE_MEMORY_LIMIT, but a peak given back and reset between
 * two readings is missed. The seccomp filters and the signal rule remain.
 * A containment that cannot be set up is a start failure
 * (INVOKE_SECURITY_VIOLATION with the system's text), never a weaker run.
 * It does not replace an outer sandbox: the program still runs under the
 * caller's account (or the logged-on one), and without a box (or with
 * INVOKE_SHARE_FILES) sees the caller's file system (and, without a box, its
 * network), and may read every file that account may read.
 *
 * Memory. The memory counted is the resident set plus the page tables; its
 * peak is the largest such sum seen, with the kernel's high-water mark of the
 * resident set. It is read about ten times a second, and more often as it
 * nears the limit: the wait is the time the memory could take to pass the
 * limit by a sixteenth of it at 3 GiB/s for each thread that can run at once
 * (or at the latest growth seen, if faster), 2 ms at least. Without a
 * memory cgroup, memory outside the resident set and the page tables is not
 * seen: memory files (memfd_create) and files in /dev/shm written but not
 * mapped.
 */
#ifndef INVOKE_INVOKE_H
#define INVOKE_INVOKE_H

#include <signal.h>
#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* A one-byte boolean: 0 is false, anything else true. */
typedef uint8_t invoke_bool;

/* A handle holds a file descriptor as a pointer-sized integer. */
typedef intptr_t invoke_handle;

/* Outcome codes (invoke_result.outcome). -1 and -2 are not used. */
enum {
  INVOKE_OK = 1,
  INVOKE_FAILED = 0,
  INVOKE_MEMORY_LIMIT = -3,
  INVOKE_CRASH = -4,
  INVOKE_IDLENESS_LIMIT = -5,
  INVOKE_TIME_LIMIT = -6,
  INVOKE_SECURITY_VIOLATION = -7
};

/* State codes (invoke_status.state). */
enum { INVOKE_STATE_RUNNING = 1, INVOKE_STATE_CRASHED = 2 };

/* Option flags (invoke_params.flags); other bits are ignored. */
#define INVOKE_REDIRECT 0x1u
#define INVOKE_ALLOW_CHILDREN 0x2u
#define INVOKE_IGNORE_FIRST_CHANCE 0x4u
/* Keep the caller's network: no network namespace in the box (see Box). */
#define INVOKE_SHARE_NETWORK 0x8u
/* No box at all: the program runs in the caller's namespaces, as a program
   the caller trusts does (tandem's jury). The end of the run still ends
   every process of it. */
#define INVOKE_NO_BOX 0x10u
/* Keep the caller's whole file system in sight: no root of the box's own,
   only its own /proc, /tmp and /dev/shm (see Box). */
#define INVOKE_SHARE_FILES 0x20u
/* The box or no run: where the box cannot be made, for whatever reason (a
   refusal of the namespaces for good included), the start fails
   (INVOKE_FAILED) instead of going on without it. */
#define INVOKE_REQUIRE_BOX 0x40u
/*
 * The bits from 0x100 on each say that the caller's record holds a field
 * appended after the first version of the records, and that invoke reads or
 * writes it; without the bit, invoke never touches that field, so a caller
 * built against the first version (40-byte result, 72-byte params) is safe.
 */
#define INVOKE_DETAILED_RESULT 0x100u /* the result's fields after `text` are written */
#define INVOKE_PROCESS_LIMIT 0x200u   /* params.process_limit is read */
#define INVOKE_STACK_LIMIT 0x400u     /* params.stack_limit is read */
#define INVOKE_ENVIRONMENT 0x800u     /* params.environment is read */
#define INVOKE_PATHS 0x1000u          /* params.paths and params.path_count are read */

/* The bound on a run's processes at a time, the program included, with
   INVOKE_ALLOW_CHILDREN and without INVOKE_PROCESS_LIMIT: a judge's usual
   allowance, room for a shell, an interpreter and their helpers (threads do
   not count), and an end to a fork bomb long before the machine's. */
#define INVOKE_DEFAULT_PROCESS_LIMIT 64u

/* invoke_path.flags: the path is shown read-write (else read-only). */
#define INVOKE_PATH_WRITABLE 0x1u

/* A further file or directory of the caller's that the box shows the program,
   at its own path. */
typedef struct invoke_path {
  const char* path; /* absolute, or relative to the run's working directory */
  uint32_t flags;   /* INVOKE_PATH_WRITABLE, or 0 */
} invoke_path;

/* invoke_params.stack_limit for a stack without a limit. */
#define INVOKE_UNLIMITED_STACK UINT64_MAX

/* The real-time signal that ends invoke's waits (see the top of this file). */
#define INVOKE_WAKE_SIGNAL (SIGRTMAX - 1)

/*
 * The one text of a result that is not a heap copy: a further process that the
 * flags do not allow. Static; a caller must not free it.
 */
#define INVOKE_CHILD_PROCESS_TEXT "Child process created"

/* Last-error codes, left in the calling thread's errno. */
#define INVOKE_ERROR_NULL_ARGUMENT 0x20000001
#define INVOKE_ERROR_BAD_UTILIZATION 0x20000002

/*
 * Exception codes of signals that have no exception of their own (SIGABRT,
 * SIGSYS, and any signal that kills a program, such as SIGKILL sent from
 * outside): INVOKE_SIGNAL_CODE_BASE plus the signal number. Every other crash
 * carries the code of the matching processor exception (0xC0000005 for an
 * access violation, 0xC0000094 for an integer division by zero, ...).
 */
#define INVOKE_SIGNAL_CODE_BASE 0xE0510000u
#define INVOKE_SIGNAL_CODE_LIMIT 0xE0510080u /* exclusive */
#define INVOKE_SIGNAL_CODE(signo) (INVOKE_SIGNAL_CODE_BASE + (uint32_t)(signo))
#define INVOKE_IS_SIGNAL_CODE(code) \
  ((uint32_t)(code) >= INVOKE_SIGNAL_CODE_BASE && (uint32_t)(code) < INVOKE_SIGNAL_CODE_LIMIT)
#define INVOKE_SIGNAL_OF_CODE(code) ((int)((uint32_t)(code)-INVOKE_SIGNAL_CODE_BASE))

/* Filled by the caller; invoke only reads it. */
typedef struct invoke_params {
  const char* user;            /* "domain\\name" or "name"; null: the caller's account */
  const char* password;        /* null stands for the empty password */
  uint32_t time_limit;         /* CPU time, ms; 0: no limit */
  uint32_t memory_limit;       /* peak memory (see Memory above), bytes; 0: no limit */
  uint32_t idleness_limit;     /* uninterrupted idle time, ms; 0: no limit */
  double required_utilization; /* 0..1: CPU time per wall time below which time is idle */
  invoke_handle std_input;     /* used only with INVOKE_REDIRECT */
  invoke_handle std_output;
  invoke_handle std_error;
  uint32_t reserved; /* never read */
  uint32_t flags;
  /* Read only with INVOKE_PROCESS_LIMIT in flags: */
  uint32_t process_limit; /* with INVOKE_ALLOW_CHILDREN: at most this many processes of the run
                             at a time, the program's first included; one more is the
                             INVOKE_CHILD_PROCESS_TEXT violation. Counted by the supervisor from
                             each creation to that process's exit. 0: no bound. Without the
                             flag the bound is INVOKE_DEFAULT_PROCESS_LIMIT */
  /* Read only with INVOKE_STACK_LIMIT in flags: */
  uint64_t stack_limit; /* the program's stack limit (RLIMIT_STACK, soft and hard), bytes;
                           INVOKE_UNLIMITED_STACK: none. Set before exec and before the switch
                           to params.user; one above the caller's hard limit needs root (else the
                           start fails, INVOKE_SECURITY_VIOLATION) */
  /* Read only with INVOKE_ENVIRONMENT in flags: */
  char* const* environment; /* the program's environment: "NAME=value" strings, ended by a null
                               pointer; null stands for an empty one. Without the flag the
                               program gets the caller's. The program is looked up on the
                               caller's PATH either way */
  /* Read only with INVOKE_PATHS in flags: */
  const invoke_path* paths; /* path_count further paths the box's root shows the program, each
                               at its real path (and as named); an entry with a null path is
                               skipped. Not read with INVOKE_SHARE_FILES, nor where the run
                               goes without a box (see Box) */
  uint32_t path_count;
} invoke_params;

/* Provided by the caller, written by invoke. */
typedef struct invoke_result {
  invoke_bool terminated;  /* invoke itself ended the program */
  int32_t outcome;         /* INVOKE_OK, INVOKE_FAILED, ... */
  uint32_t exit_code;      /* 0 when invoke ended the program */
  uint32_t exception_code; /* code of the latest crash */
  uint32_t cpu_time;       /* ms */
  uint32_t wall_time;      /* ms from the program's creation to the final measurement */
  uint32_t peak_memory;    /* bytes; saturates at 4294967295 */
  char* text;              /* why a run failed; a malloc copy owned by the caller, except the
                              static INVOKE_CHILD_PROCESS_TEXT, which must not be freed */
  /* Written only with INVOKE_DETAILED_RESULT in params.flags: */
  invoke_bool start_refused; /* the program itself could not be started: no such file (on PATH
                                or at its path), or exec refused it (not executable, a format
                                it does not know, a missing interpreter); outcome
                                INVOKE_SECURITY_VIOLATION. 0 for every other failure, of the
                                caller's arguments, the system or the engine */
  uint32_t user_time;        /* ms of cpu_time spent in the program's own code... */
  uint32_t system_time;      /* ...and in the kernel on its behalf: the kernel's split, sampled at
                                its scheduler tick and scaled to cpu_time (the way getrusage
                                scales it), so that the two add up to cpu_time */
} invoke_result;

/* The running measurements, lent to the callback at every poll. */
typedef struct invoke_status {
  int32_t state;        /* INVOKE_STATE_RUNNING, then INVOKE_STATE_CRASHED */
  uint32_t cpu_time;    /* ms */
  uint32_t wall_time;   /* ms */
  uint32_t memory;      /* resident set plus page tables now, bytes */
  uint32_t peak_memory; /* bytes */
  uint32_t idle_time;   /* ms */
  double utilization;   /* over the latest measured interval */
  uint8_t reserved[8];  /* zero */
} invoke_status;

/* Called on the calling thread at every poll; a true return ends the program. */
typedef invoke_bool (*invoke_callback)(invoke_status* status);

/*
 * Runs `command_line` (split into words like a POSIX shell does, without any
 * expansion; the program is looked up on PATH) in `current_directory` (null:
 * the caller's) under the limits of `params`, and fills `result`. Blocks until
 * the program and every process it was allowed to create have ended. Never
 * throws; argument errors also leave a code in errno.
 */
void invoke(const char* command_line, const char* current_directory, const invoke_params* params,
            invoke_result* result, invoke_callback callback);

/*
 * Helpers for callers that tell and reproduce a result. Each may be called
 * from any thread, before, during or after runs.
 */

/* The name of an exception code (invoke_result.exception_code) as a report
   prints it: "EXCEPTION_ACCESS_VIOLATION" for a processor exception's code,
   the signal's name for a code of the signal range ("SIGABRT", "SIGKILL",
   "SIGRTMIN+3"; "SIG<number>" for a number without a name). Static text, not
   to be freed; null for a code of no known name. */
const char* invoke_exception_name(uint32_t code);

/* The signal that an exception code stands for, the one that ends a process
   the same way (SIGSEGV for 0xC0000005, SIGABRT for INVOKE_SIGNAL_CODE(SIGABRT));
   0 for a code of no signal. */
int invoke_signal_of_exception(uint32_t code);

/* Ends the calling process the way a program with that exception code ended:
   resets the action of the code's signal to the default (a handler of the
   caller's, or of a sanitizer's runtime, included), unblocks it and raises it
   on the calling thread. Returns when that signal does not kill (a stop, a
   signal ignored by default, a code of no signal). */
void invoke_raise_exception(uint32_t code);

/* Finds now where the memory groups of runs with a memory limit are made (see
   Memory at the top of this file), which the first such run would otherwise
   do: a caller alone in its cgroup v2 group moves into a leaf below it first,
   which a process the caller starts into its group beforehand would prevent.
   A caller that starts processes of its own beside a run (a thread that runs
   another program) calls it before them. Looked for once per process; true
   when runs get a memory group. */
invoke_bool invoke_ready_memory_groups(void);

#ifdef __cplusplus
}
#endif

/* The layout is part of the interface: keep it from drifting. */
#if defined(__x86_64__)
#ifdef __cplusplus
#define INVOKE_STATIC_ASSERT static_assert
#else
#define INVOKE_STATIC_ASSERT _Static_assert
#endif
INVOKE_STATIC_ASSERT(sizeof(invoke_params) == 112, "invoke_params size");
INVOKE_STATIC_ASSERT(offsetof(invoke_params, password) == 8, "password");
INVOKE_STATIC_ASSERT(offsetof(invoke_params, time_limit) == 16, "time_limit");
INVOKE_STATIC_ASSERT(offsetof(invoke_params, memory_limit) == 20, "memory_limit");
INVOKE_STATIC_ASSERT(offsetof(invoke_params, idleness_limit) == 24, "idleness_limit");
INVOKE_STATIC_ASSERT(offsetof(invoke_params, required_utilization) == 32, "required_utilization");
INVOKE_STATIC_ASSERT(offsetof(invoke_params, std_input) == 40, "std_input");
INVOKE_STATIC_ASSERT(offsetof(invoke_params, std_output) == 48, "std_output");
INVOKE_STATIC_ASSERT(offsetof(invoke_params, std_error) == 56, "std_error");
INVOKE_STATIC_ASSERT(offsetof(invoke_params, reserved) == 64, "reserved");
INVOKE_STATIC_ASSERT(offsetof(invoke_params, flags) == 68, "flags");
INVOKE_STATIC_ASSERT(offsetof(invoke_params, process_limit) == 72, "process_limit");
INVOKE_STATIC_ASSERT(offsetof(invoke_params, stack_limit) == 80, "stack_limit");
INVOKE_STATIC_ASSERT(offsetof(invoke_params, environment) == 88, "environment");
INVOKE_STATIC_ASSERT(offsetof(invoke_params, paths) == 96, "paths");
INVOKE_STATIC_ASSERT(offsetof(invoke_params, path_count) == 104, "path_count");
INVOKE_STATIC_ASSERT(sizeof(invoke_path) == 16, "invoke_path size");
INVOKE_STATIC_ASSERT(offsetof(invoke_path, flags) == 8, "invoke_path flags");
INVOKE_STATIC_ASSERT(sizeof(invoke_result) == 56, "invoke_result size");
INVOKE_STATIC_ASSERT(sizeof(invoke_bool) == 1, "invoke_bool");
INVOKE_STATIC_ASSERT(offsetof(invoke_result, outcome) == 4, "outcome");
INVOKE_STATIC_ASSERT(offsetof(invoke_result, exit_code) == 8, "exit_code");
INVOKE_STATIC_ASSERT(offsetof(invoke_result, exception_code) == 12, "exception_code");
INVOKE_STATIC_ASSERT(offsetof(invoke_result, cpu_time) == 16, "cpu_time");
INVOKE_STATIC_ASSERT(offsetof(invoke_result, wall_time) == 20, "wall_time");
INVOKE_STATIC_ASSERT(offsetof(invoke_result, peak_memory) == 24, "peak_memory");
INVOKE_STATIC_ASSERT(offsetof(invoke_result, text) == 32, "text");
INVOKE_STATIC_ASSERT(offsetof(invoke_result, start_refused) == 40, "start_refused");
INVOKE_STATIC_ASSERT(offsetof(invoke_result, user_time) == 44, "user_time");
INVOKE_STATIC_ASSERT(offsetof(invoke_result, system_time) == 48, "system_time");
INVOKE_STATIC_ASSERT(sizeof(invoke_status) == 40, "invoke_status size");
INVOKE_STATIC_ASSERT(offsetof(invoke_status, cpu_time) == 4, "status cpu_time");
INVOKE_STATIC_ASSERT(offsetof(invoke_status, wall_time) == 8, "status wall_time");
INVOKE_STATIC_ASSERT(offsetof(invoke_status, memory) == 12, "status memory");
INVOKE_STATIC_ASSERT(offsetof(invoke_status, peak_memory) == 16, "status peak_memory");
INVOKE_STATIC_ASSERT(offsetof(invoke_status, idle_time) == 20, "status idle_time");
INVOKE_STATIC_ASSERT(offsetof(invoke_status, utilization) == 24, "status utilization");
INVOKE_STATIC_ASSERT(offsetof(invoke_status, reserved) == 32, "status reserved");
#undef INVOKE_STATIC_ASSERT
#endif

#endif /* INVOKE_INVOKE_H */
