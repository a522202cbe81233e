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
  threads_.try_emplace(tid, traced_thread{pid, awaiting_first_stop});
}

void tracee_table::remove_thread(pid_t tid) { threads_.erase(tid); }

void tracee_table::remove_process(pid_t pid) {
  processes_.erase(pid);
  std::erase_if(threads_, [pid](const auto& entry) { return entry.second.process == pid; });
}

void tracee_table::take_over_first_thread(pid_t pid, pid_t former) {
  if (former == pid) return;
  traced_thread* former_thread = find_thread(former);
  if (former_thread == nullptr) return;
  const traced_thread execing = *former_thread;
  remove_thread(pid);  // the old first thread is gone without a report of its end
  threads_.erase(former);
  threads_[pid] = execing;
}

pid_t tracee_table::other_running_thread(pid_t pid) const {
  for (const auto& [tid, thread] : threads_) {
    if (thread.process == pid && tid != pid) return tid;
  }
  return 0;
}

}  // namespace supervision
