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
  if (!threads_.try_emplace(tid, traced_thread{pid, awaiting_first_stop}).second) return;
  if (traced_process* process = find_process(pid)) ++process->threads;
}

void tracee_table::remove_thread(pid_t tid) {
  const auto found = threads_.find(tid);
  if (found == threads_.end()) return;
  if (traced_process* process = find_process(found->second.process)) --process->threads;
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

pid_t tracee_table::other_running_thread(pid_t pid) const {
  for (const auto& [tid, thread] : threads_) {
    if (thread.process == pid && tid != pid) return tid;
  }
  return 0;
}

}  // namespace supervision
