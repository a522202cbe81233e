#include "platform/box.h"

#include <elf.h>
#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/statfs.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <string_view>

#include "platform/debuggee_child.h"
#include "platform/host.h"
#include "platform/reaping.h"
#include "platform/root_secrets.h"

namespace platform {
namespace {

// The init of a box: reaps every child that ends (orphans of the box come to
// it) and ends once it has none left, that is when the box is empty.
//   again: wait4(-1, NULL, __WALL, NULL)
//          if the result is not -ECHILD, again
//          exit(0)
constexpr std::array<unsigned char, 38> init_code = {
    0xb8, 0x3d, 0x00, 0x00, 0x00,  // mov $61 (wait4), %eax
    0xbf, 0xff, 0xff, 0xff, 0xff,  // mov $-1, %edi
    0x31, 0xf6,                    // xor %esi, %esi
    0xba, 0x00, 0x00, 0x00, 0x40,  // mov $__WALL, %edx
    0x45, 0x31, 0xd2,              // xor %r10d, %r10d
    0x0f, 0x05,                    // syscall
    0x48, 0x83, 0xf8, 0xf6,        // cmp $-ECHILD, %rax
    0x75, 0xe4,                    // jne again
    0xb8, 0x3c, 0x00, 0x00, 0x00,  // mov $60 (exit), %eax
    0x31, 0xff,                    // xor %edi, %edi
    0x0f, 0x05,                    // syscall
};

// The init as an ELF image of one loadable segment: its headers, then its code.
std::string init_image() {
  constexpr std::uint64_t base = 0x400000;
  constexpr std::size_t code_offset = sizeof(Elf64_Ehdr) + sizeof(Elf64_Phdr);
  std::string image(code_offset + init_code.size(), '\0');
  Elf64_Ehdr header{};
  std::memcpy(header.e_ident, ELFMAG, SELFMAG);
  header.e_ident[EI_CLASS] = ELFCLASS64;
  header.e_ident[EI_DATA] = ELFDATA2LSB;
  header.e_ident[EI_VERSION] = EV_CURRENT;
  header.e_type = ET_EXEC;
  header.e_machine = EM_X86_64;
  header.e_version = EV_CURRENT;
  header.e_entry = base + code_offset;
  header.e_phoff = sizeof(Elf64_Ehdr);
  header.e_ehsize = sizeof(Elf64_Ehdr);
  header.e_phentsize = sizeof(Elf64_Phdr);
  header.e_phnum = 1;
  Elf64_Phdr segment{};
  segment.p_type = PT_LOAD;
  segment.p_flags = PF_R | PF_X;
  segment.p_vaddr = segment.p_paddr = base;
  segment.p_filesz = segment.p_memsz = image.size();
  segment.p_align = 4096;
  std::memcpy(image.data(), &header, sizeof header);
  std::memcpy(image.data() + sizeof header, &segment, sizeof segment);
  std::memcpy(image.data() + code_offset, init_code.data(), init_code.size());
  return image;
}

// Whether `path` lies below /tmp or /dev/shm (either of them itself does
// not), where the box's own tmpfs would hide it.
bool lies_below_private(std::string_view path) {
  for (const std::string_view root : {std::string_view("/tmp/"), std::string_view("/dev/shm/")}) {
    if (path.size() > root.size() && path.substr(0, root.size()) == root) return true;
  }
  return false;
}

std::string directory_of(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos || slash == 0 ? std::string("/") : path.substr(0, slash);
}

bool is_within(const std::string& path, const std::string& directory) {
  return path == directory ||
         (path.size() > directory.size() && path.compare(0, directory.size(), directory) == 0 &&
          path[directory.size()] == '/');
}

std::uint64_t used_bytes(const std::string& path) {
  struct statfs figures {};
  if (path.empty() || statfs(path.c_str(), &figures) != 0) return 0;
  return static_cast<std::uint64_t>(figures.f_blocks - figures.f_bfree) *
         static_cast<std::uint64_t>(figures.f_bsize);
}

// The program's own root: its plan, and what the init needs to carry it out.
// A root caller's program sees /etc through the idmapping where its file
// system allows one (`foreign_etc`), else with its secrets covered.
bool plan_root(const box_options& options, const char* tmpfs_options, bool foreign_etc,
               root_plan& root, box_failure& failure) {
  root_request request;
  request.working_directory = options.working_directory;
  request.program = options.program;
  request.arguments = options.arguments;
  request.paths = options.paths;
  request.tmpfs_options = tmpfs_options;
  request.foreign_etc = foreign_etc;
  root_failure missing;
  if (!root.make(request, missing)) {
    failure = {"cannot show " + missing.path + " to the program", missing.error};
    return false;
  }
  if (geteuid() == 0 && !foreign_etc) {
    for (const secret_entry& secret : etc_secrets()) root.cover(secret.path, secret.directory);
  }
  if (!options.failing_step.empty()) root.fail_at(options.failing_step);
  return true;
}

}  // namespace

namespace {

// Whether the administrator has set the count of one kind of namespace to 0
// (/proc/sys/user/max_*_namespaces): the usual way to forbid them for good,
// which the kernel answers with ENOSPC, as it answers a count reached.
bool namespaces_forbidden_by_count() {
  for (const char* kind : {"user", "pid", "mnt", "ipc", "net", "uts"}) {
    const std::string path = std::string("/proc/sys/user/max_") + kind + "_namespaces";
    const base::unique_fd fd(open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd) continue;
    char text[4] = {};
    if (read(fd.get(), text, sizeof text - 1) > 0 && text[0] == '0' &&
        (text[1] == '\n' || text[1] == '\0')) {
      return true;
    }
  }
  return false;
}

}  // namespace

bool is_box_refusal(int error) {
  if (error == ENOSPC) return namespaces_forbidden_by_count();
  return error == EPERM || error == EACCES || error == EINVAL || error == ENOSYS;
}

std::unique_ptr<box> box::make(const host& on, const box_options& options, box_failure& failure) {
  failure = {};
  std::unique_ptr<box> made(new box());
  box& b = *made;
  b.namespaces_ = CLONE_NEWPID | CLONE_NEWIPC | CLONE_NEWNS | CLONE_NEWUTS;
  if (!options.share_network) b.namespaces_ |= CLONE_NEWNET;
  const uid_t uid = geteuid();
  if (uid != 0) {
    b.namespaces_ |= CLONE_NEWUSER;
    b.uid_map_ = std::to_string(uid) + " " + std::to_string(uid) + " 1";
    const gid_t gid = getegid();
    b.gid_map_ = std::to_string(gid) + " " + std::to_string(gid) + " 1";
    b.setup_.uid_map = b.uid_map_.c_str();
    b.setup_.gid_map = b.gid_map_.c_str();
  } else {
    b.setup_.private_mounts = true;
  }
  b.caller_thread_ =
      "/proc/" + std::to_string(getpid()) + "/task/" + std::to_string(gettid()) + "/stat";
  b.setup_.caller_thread = b.caller_thread_.c_str();
  b.tmpfs_options_ = "mode=1777";
  if (options.file_limit != 0) {
    constexpr std::uint64_t page = 4096;
    b.tmpfs_options_ += ",size=" + std::to_string((options.file_limit + page - 1) / page * page);
  }
  b.setup_.tmpfs_options = b.tmpfs_options_.c_str();

  if (!options.share_files) {
    bool foreign_etc = uid == 0 && on.etc_idmappable;
    if (foreign_etc) {
      const int userns = make_foreign_user_namespace();
      if (userns >= 0) {
        b.idmap_userns_ = base::unique_fd(userns);
        b.setup_.idmap_userns = userns;
      } else if (is_box_refusal(-userns)) {
        // User namespaces refused for good (a container's profile): /etc is
        // shown with its secrets covered, as where it cannot be idmapped;
        // the box's own clone then meets the same refusal, or holds.
        foreign_etc = false;
      } else {
        failure = {"cannot make the user namespace of /etc's idmapping", -userns};
        return nullptr;
      }
    }
    if (!plan_root(options, b.setup_.tmpfs_options, foreign_etc, b.root_, failure)) return nullptr;
    // A working directory or further path that is /tmp or /dev/shm itself
    // is the caller's, shown in place of the box's own: its files are not
    // the program's memory.
    for (const char* own : {"/tmp", "/dev/shm"}) {
      const bool shown = options.working_directory == own ||
                         std::any_of(options.paths.begin(), options.paths.end(),
                                     [own](const auto& further) { return further.path == own; });
      if (shown) b.callers_places_.push_back(own);
    }
    b.setup_.own_root = true;
    b.setup_.staging = root_plan::staging;
    b.root_options_ = "mode=0755,size=1m";
    b.setup_.root_options = b.root_options_.c_str();
    b.setup_.sources = b.root_.sources().data();
    b.setup_.source_count = b.root_.sources().size();
    b.source_fds_.assign(b.setup_.source_count, -1);
    b.setup_.source_fds = b.source_fds_.data();
    b.setup_.steps = b.root_.steps().data();
    b.setup_.step_count = b.root_.steps().size();
    b.setup_.writable = b.root_.writable();
  } else {
    b.keep_in_sight(options);
  }

  static const std::string image = init_image();
  b.setup_.init_image = image.data();
  b.setup_.init_image_size = image.size();
  static char init_name[] = "init";
  static char* init_arguments[] = {init_name, nullptr};
  static char* no_environment[] = {nullptr};
  b.setup_.init_arguments = init_arguments;
  b.setup_.init_environment = no_environment;
  return made;
}

// With the caller's file system: the directories kept in sight below the
// box's own /tmp and /dev/shm.
void box::keep_in_sight(const box_options& options) {
  box& b = *this;
  // Kept in sight: the working directory, and the program's directory
  // unless that is within it.
  if (lies_below_private(options.working_directory)) b.kept_.push_back(options.working_directory);
  if (!options.program.empty() && options.program[0] == '/') {
    const std::string program_directory = directory_of(options.program);
    if (lies_below_private(program_directory) &&
        (b.kept_.empty() || !is_within(program_directory, b.kept_.front()))) {
      b.kept_.push_back(program_directory);
    }
  }
  for (std::size_t i = 0; i < b.kept_.size(); ++i) {
    b.setup_.kept[i] = b.kept_[i].c_str();
    const std::string& kept = b.kept_[i];
    const std::size_t first = kept.find('/', kept.compare(0, 5, "/tmp/") == 0 ? 5 : 9);
    for (std::size_t slash = first; slash != std::string::npos; slash = kept.find('/', slash + 1)) {
      b.kept_parents_.push_back(kept.substr(0, slash));
    }
    b.kept_parents_.push_back(kept);
  }
  b.setup_.kept_count = b.kept_.size();
  for (const std::string& parent : b.kept_parents_)
    b.kept_parent_pointers_.push_back(parent.c_str());
  b.kept_parent_pointers_.push_back(nullptr);
  b.setup_.kept_parents = b.kept_parent_pointers_.data();
}

void box::set_program_stack(void* top) { setup_.program_stack_top = top; }

void box::started() {
  idmap_userns_.reset();
  setup_.idmap_userns = -1;
}

void box::init_started(pid_t init) {
  init_ = init;
  const auto own = [&](const char* place) {
    const bool callers = std::find(callers_places_.begin(), callers_places_.end(),
                                   std::string(place)) != callers_places_.end();
    return callers ? std::string() : "/proc/" + std::to_string(init) + "/root" + place;
  };
  tmp_path_ = own("/tmp");
  shm_path_ = own("/dev/shm");
}

std::string box::failure_text(int step, int item) const {
  switch (static_cast<child_step>(step)) {
    case child_step::box_maps:
      return "cannot write the box's user namespace id maps";
    case child_step::box_source:
      if (item >= 0 && static_cast<std::size_t>(item) < root_.sources().size()) {
        return std::string("cannot show ") + root_.sources()[item] + " in the box's root";
      }
      return "cannot open a path for the box's root";
    case child_step::box_root:
      return "cannot make the box's root";
    case child_step::box_step: {
      const std::string target = root_.target_of(static_cast<std::size_t>(item));
      return "cannot make " + (target.empty() ? std::string("a path") : target) +
             " in the box's root";
    }
    default:
      return "cannot set the box up";
  }
}

void box::end() {
  // A child of the calling thread, reaped only by it: its pid is its own
  // until then.
  if (init_ != 0 && !init_reaped_) kill(init_, SIGKILL);
}

box::~box() {
  started();
  // The init ends only once every process of its box is reaped, tracees by
  // their tracer: whatever of this thread's is still there is reaped too.
  if (init_ != 0 && !init_reaped_) kill_and_reap(init_, reaped_on_the_way::everyone);
  init_reaped_ = true;
}

std::uint64_t box::file_bytes() const {
  if (init_ == 0) return 0;
  return used_bytes(tmp_path_) + used_bytes(shm_path_);
}

}  // namespace platform
