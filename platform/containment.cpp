#include "platform/containment.h"

#include <fcntl.h>
#include <linux/audit.h>
#include <linux/landlock.h>
#include <linux/seccomp.h>
#include <sched.h>
#include <seccomp.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <mutex>
#include <optional>

namespace platform {
namespace {

// Debian 12's <linux/landlock.h> predates the scopes of Landlock ABI 6 and
// the network field of ABI 4: the attribute as the kernel reads it today, and
// the two scope bits. An older kernel accepts the longer record as long as
// the fields it does not know are zero.
struct landlock_ruleset_attributes {
  std::uint64_t handled_access_fs = 0;
  std::uint64_t handled_access_net = 0;
  std::uint64_t scoped = 0;
};
constexpr std::uint64_t scope_abstract_unix_socket = 1u << 0;
constexpr std::uint64_t scope_signal = 1u << 1;
constexpr int first_abi_with_scopes = 6;

std::atomic<bool> without_signal_scope{false};
std::atomic<bool> uncontained{false};

// A ruleset without file-system rules. With the scopes that is all it needs;
// before them the kernel refuses a ruleset that handles nothing, so it
// handles the making of block devices, which an unprivileged program cannot
// do anyway: the domain then only brings Landlock's ptrace restriction.
std::optional<unique_fd> make_ruleset(bool with_scopes) {
  landlock_ruleset_attributes attributes;
  if (with_scopes) {
    attributes.scoped = scope_signal | scope_abstract_unix_socket;
  } else {
    attributes.handled_access_fs = LANDLOCK_ACCESS_FS_MAKE_BLOCK;
  }
  unique_fd ruleset(
      static_cast<int>(syscall(SYS_landlock_create_ruleset, &attributes, sizeof attributes, 0)));
  if (!ruleset) return std::nullopt;
  // At 3 or above: the child sets up 0, 1 and 2 over whatever is there.
  if (ruleset.get() <= 2) {
    ruleset = unique_fd(fcntl(ruleset.get(), F_DUPFD_CLOEXEC, 3));
    if (!ruleset) return std::nullopt;
  }
  return ruleset;
}

// Calls whose first argument names the process they act on.
enum class allowed_targets {
  self_or_group,  // kill: its pid, 0 (its group) or -pid (its group by number)
  self_or_zero,   // prlimit64: its pid or 0
  self,           // tkill, tgkill, rt_sigqueueinfo, rt_tgsigqueueinfo
  none,           // pidfd_send_signal: the target is a descriptor
};
struct aimed_call {
  int number;
  allowed_targets targets;
  bool is_signal;
};
struct architecture_calls {
  std::uint32_t audit_arch;
  std::vector<aimed_call> calls;
};

// What the filters need from libseccomp, the same for every program: the
// clone filter in BPF form and the numbers of the aimed calls on each ABI a
// program on this machine can call the kernel with.
struct fixed_parts {
  std::vector<sock_filter> clone_filter;
  std::vector<architecture_calls> architectures;
};

struct seccomp_context {
  scmp_filter_ctx context = seccomp_init(SCMP_ACT_ALLOW);
  ~seccomp_context() { seccomp_release(context); }
};

// libseccomp (2.5) writes a filter only to a descriptor.
int export_filter(scmp_filter_ctx context, std::vector<sock_filter>& filter) {
  const unique_fd file(memfd_create("seccomp filter", MFD_CLOEXEC));
  if (!file) return errno;
  if (const int failed = seccomp_export_bpf(context, file.get()); failed < 0) return -failed;
  const off_t size = lseek(file.get(), 0, SEEK_END);
  if (size <= 0 || size % sizeof(sock_filter) != 0) return EINVAL;
  filter.resize(static_cast<std::size_t>(size) / sizeof(sock_filter));
  if (pread(file.get(), filter.data(), static_cast<std::size_t>(size), 0) != size) return EIO;
  return 0;
}

void add_calls(std::uint32_t libseccomp_arch, std::vector<aimed_call>& calls) {
  struct named {
    const char* name;
    allowed_targets targets;
    bool is_signal;
  };
  for (const named& call :
       {named{"kill", allowed_targets::self_or_group, true},
        named{"tkill", allowed_targets::self, true}, named{"tgkill", allowed_targets::self, true},
        named{"rt_sigqueueinfo", allowed_targets::self, true},
        named{"rt_tgsigqueueinfo", allowed_targets::self, true},
        named{"pidfd_send_signal", allowed_targets::none, true},
        named{"prlimit64", allowed_targets::self_or_zero, false}}) {
    const int number = seccomp_syscall_resolve_name_arch(libseccomp_arch, call.name);
    // Negative: the call does not exist on that ABI.
    if (number >= 0) calls.push_back({number, call.targets, call.is_signal});
  }
}

int build_fixed_parts(fixed_parts& parts) {
  seccomp_context filter;
  if (filter.context == nullptr) return ENOMEM;
  // 64-bit, x32 and 32-bit programs alike (the last two through their own
  // system call numbers); libseccomp checks each call's ABI.
  for (const std::uint32_t arch : {SCMP_ARCH_X86, SCMP_ARCH_X32}) {
    const int failed = seccomp_arch_add(filter.context, arch);
    if (failed < 0 && failed != -EEXIST) return -failed;
  }
  if (int failed = seccomp_rule_add(filter.context, SCMP_ACT_ERRNO(EPERM), SCMP_SYS(clone), 1,
                                    SCMP_A0_32(SCMP_CMP_MASKED_EQ, CLONE_UNTRACED, CLONE_UNTRACED));
      failed < 0) {
    return -failed;
  }
  if (int failed = seccomp_rule_add(filter.context, SCMP_ACT_ERRNO(ENOSYS), SCMP_SYS(clone3), 0);
      failed < 0) {
    return -failed;
  }
  if (const int error = export_filter(filter.context, parts.clone_filter); error != 0) return error;

  // x32 calls come with the x86-64 audit architecture and a marked number.
  architecture_calls native{AUDIT_ARCH_X86_64, {}};
  add_calls(SCMP_ARCH_X86_64, native.calls);
  add_calls(SCMP_ARCH_X32, native.calls);
  architecture_calls compat{AUDIT_ARCH_I386, {}};
  add_calls(SCMP_ARCH_X86, compat.calls);
  parts.architectures = {native, compat};
  return 0;
}

// Built once per process, on first use; a failure is tried again next time.
const fixed_parts* shared_fixed_parts(int& error) {
  static std::mutex guard;
  static std::optional<fixed_parts> built;
  const std::lock_guard lock(guard);
  if (!built) {
    fixed_parts parts;
    error = build_fixed_parts(parts);
    if (error != 0) return nullptr;
    built = std::move(parts);
  }
  return &*built;
}

// The checks of the aimed calls, written by hand: libseccomp compares an
// argument once per rule and cannot say "none of these values". For each
// ABI, each aimed call loads the low 32 bits of its first argument (the
// kernel reads a pid as an int) and lets it through only for the values of
// its target set. Whatever goes through jumps to what follows the checks: the
// clone filter from libseccomp, so that the program gets one filter (each
// costs the kernel an allocation and a compilation). The program's pid is not
// known yet: the writer leaves 0 in its places and says where they are.
class process_filter_writer {
 public:
  explicit process_filter_writer(bool limit_signals) : limit_signals_(limit_signals) {}

  // Returns false when a jump would be too long for BPF.
  bool write(const std::vector<architecture_calls>& architectures) {
    emit(load(offsetof(seccomp_data, arch)));
    for (const architecture_calls& architecture : architectures) {
      const std::size_t section = emit(skip_unless(architecture.audit_arch));
      emit(load(offsetof(seccomp_data, nr)));
      for (const aimed_call& call : architecture.calls) {
        if (call.is_signal && !limit_signals_) continue;
        const std::size_t check = emit(skip_unless(static_cast<std::uint32_t>(call.number)));
        write_target_check(call.targets);
        if (!end_skip(check)) return false;
      }
      emit(go_on());
      if (!end_skip(section)) return false;
    }
    emit(go_on());
    for (const std::size_t at : go_on_places_) {
      filter[at].k = static_cast<std::uint32_t>(filter.size() - at - 1);
    }
    return true;
  }

  std::vector<sock_filter> filter;
  std::vector<std::size_t> pid_places;        // k is the pid
  std::vector<std::size_t> minus_pid_places;  // k is -pid, its process group

 private:
  static sock_filter load(std::size_t offset) {
    return BPF_STMT(BPF_LD | BPF_W | BPF_ABS, static_cast<std::uint32_t>(offset));
  }
  // A jump to the end of the checks; its length is set once that is known.
  sock_filter go_on() {
    go_on_places_.push_back(filter.size());
    return BPF_STMT(BPF_JMP | BPF_JA, 0);
  }
  static sock_filter refuse() { return BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | EPERM); }
  static sock_filter equal(std::uint32_t value, std::uint8_t jump_if_true) {
    return BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, value, jump_if_true, 0);
  }
  // Goes on when the accumulator equals `value`; the jump over what follows
  // otherwise is set by end_skip.
  static sock_filter skip_unless(std::uint32_t value) {
    return BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, value, 0, 0);
  }

  std::size_t emit(sock_filter instruction) {
    filter.push_back(instruction);
    return filter.size() - 1;
  }
  bool end_skip(std::size_t at) {
    const std::size_t length = filter.size() - at - 1;
    if (length > 255) return false;
    filter[at].jf = static_cast<std::uint8_t>(length);
    return true;
  }

  // Allows the call when its target is one of the allowed values; refuses it otherwise.
  void write_target_check(allowed_targets targets) {
    if (targets == allowed_targets::none) {
      emit(refuse());
      return;
    }
    const bool zero = targets != allowed_targets::self;
    const bool group = targets == allowed_targets::self_or_group;
    const std::uint8_t count = 1 + (zero ? 1 : 0) + (group ? 1 : 0);
    emit(load(offsetof(seccomp_data, args)));  // the low half (little-endian)
    // On a match, jump over the remaining comparisons and the refusal.
    std::uint8_t remaining = count;
    pid_places.push_back(emit(equal(0, remaining--)));
    if (group) minus_pid_places.push_back(emit(equal(0, remaining--)));
    if (zero) emit(equal(0, remaining--));
    emit(refuse());
    emit(go_on());
  }

  bool limit_signals_;
  std::vector<std::size_t> go_on_places_;
};

}  // namespace

// 0 when the kernel has no Landlock (not built in, or not enabled at boot).
int landlock_abi() {
  static const int abi = [] {
    const long version =
        syscall(SYS_landlock_create_ruleset, nullptr, 0, LANDLOCK_CREATE_RULESET_VERSION);
    return version > 0 ? static_cast<int>(version) : 0;
  }();
  return abi;
}

int containment::prepare(bool children_allowed) {
  int error = 0;
  const fixed_parts* parts = shared_fixed_parts(error);
  if (parts == nullptr) return error;
  const int abi = landlock_abi();
  const bool signal_scope = abi >= first_abi_with_scopes && !without_signal_scope.load();
  if (abi > 0) {
    std::optional<unique_fd> ruleset = make_ruleset(signal_scope);
    if (!ruleset) return errno;
    ruleset_ = std::move(*ruleset);
    install_.landlock_ruleset = ruleset_.get();
  }

  process_filter_writer writer(!signal_scope && !children_allowed);
  if (!writer.write(parts->architectures)) return EINVAL;
  filter_ = std::move(writer.filter);
  filter_.insert(filter_.end(), parts->clone_filter.begin(), parts->clone_filter.end());
  if (filter_.size() > BPF_MAXINSNS) return EINVAL;
  pid_places_ = std::move(writer.pid_places);
  minus_pid_places_ = std::move(writer.minus_pid_places);
  install_.filter.len = static_cast<unsigned short>(filter_.size());
  install_.filter.filter = filter_.data();
  return 0;
}

void containment::aim_at(pid_t program) noexcept {
  const auto pid = static_cast<std::uint32_t>(program);
  for (const std::size_t at : pid_places_) filter_[at].k = pid;
  for (const std::size_t at : minus_pid_places_) filter_[at].k = -pid;
}

void pretend_without_signal_scope(bool pretend) { without_signal_scope = pretend; }
void run_uncontained(bool value) { uncontained = value; }
bool runs_uncontained() { return uncontained; }

}  // namespace platform
