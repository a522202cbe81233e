#include "invoke/tracees.h"

namespace supervision {

traced_thread* tracee_table::find_thread(pid_t tid) {
  const auto found = threads_.find(tid);
  return found == threads_.end() ? nullptr : &found->second;
}

traced_process* tracee_table::find_process(pid_t pid) {
  const auto found = processes_.find(pid);
  return found == processes_.end() ? nullptr : &found->second;
}

traced_process& tracee_table::add_process(pid_t pid, bool awaiting_first_stop) {
  traced_process& process = processes_[pid];
  add_thread(pid, pid, awaiting_first_stop);
  return process;
}

void tracee_table::add_thread(pid_t tid, pid_t pid, bool awaiting_first_stop) {
  const auto [added, is_new] = threads_.try_emplace(tid, traced_thread{pid, awaiting_first_stop});
  if (!is_new) return;
  if (traced_process* process = find_process(pid)) ++process->threads;
  if (tid != pid) link_youngest(tid, added->second);
}

// `thread` (`tid`) goes last in its process's order of creation.
void tracee_table::link_youngest(pid_t tid, traced_thread& thread) {
  traced_process* process = find_process(thread.process);
  if (process == nullptr) return;
  thread.older = process->youngest_thread;
  thread.younger = 0;
  if (traced_thread* older = find_thread(thread.older)) {
    older->younger = tid;
  } else {
    process->oldest_thread = tid;
  }
  process->youngest_thread = tid;
}

// Takes `thread` out of its process's order of creation.
void tracee_table::unlink(const traced_thread& thread) {
  traced_process* process = find_process(thread.process);
  traced_thread* older = find_thread(thread.older);
  traced_thread* younger = find_thread(thread.younger);
  if (older != nullptr) {
    older->younger = thread.younger;
  } else if (process != nullptr) {
    process->oldest_thread = thread.younger;
  }
  if (younger != nullptr) {
    younger->older = thread.older;
  } else if (process != nullptr) {
    process->youngest_thread = thread.older;
  }
}

void tracee_table::remove_thread(pid_t tid) {
  const auto found = threads_.find(tid);
  if (found == threads_.end()) return;
  if (traced_process* process = find_process(found->second.process)) --process->threads;
  if (tid != found->second.process) unlink(found->second);
  threads_.erase(found);
}

void tracee_table::remove_process(pid_t pid) {
  remove_thread(pid);
  const auto found = processes_.find(pid);
  if (found == processes_.end()) return;
  const bool threads_left = found->second.threads != 0;
  processes_.erase(found);
  if (threads_left) {
    std::erase_if(threads_, [pid](const auto& entry) { return entry.second.process == pid; });
  }
}

void tracee_table::take_over_first_thread(pid_t pid, pid_t former) {
  if (former == pid) return;
  traced_thread* former_thread = find_thread(former);
  if (former_thread == nullptr) return;
  const traced_thread execing = *former_thread;
  remove_thread(pid);  // the old first thread is gone without a report of its end
  remove_thread(former);
  add_thread(pid, execing.process, execing.awaiting_first_stop);
}

pid_t tracee_table::oldest_other_thread(pid_t pid) const {
  const auto found = processes_.find(pid);
  return found == processes_.end() ? 0 : found->second.oldest_thread;
}

}  // namespace supervision
