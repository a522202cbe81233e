// Whether 1,000 boxed runs in a row leave anything behind: each run writes
// into its /tmp and /dev/shm, makes a message queue and leaves a child that
// sleeps on, which the caller's stop ends with the run. Compares, before and
// after (waiting a few seconds for the kernel's deferred teardown of network
// namespaces): processes, the namespaces of the machine (the kernel's counts
// of its namespace objects, /proc/slabinfo, readable by root), this process's
// mounts, SysV objects, the runs' files in /tmp and /dev/shm and their
// message queue; and available memory (shown only: on a shared machine
// others' work moves it).
//
// Usage: box_leftovers [runs]   (default 1000)

#include <dirent.h>
#include <fcntl.h>
#include <mqueue.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>

#include "built_programs.h"
#include "invoke/invoke.h"

namespace {

// The files and the queue that every run makes in its box (other processes
// of a shared machine make and remove files in /tmp all the time).
long exists(const char* path) { return access(path, F_OK) == 0 ? 1 : 0; }

long queue_exists(const char* name) {
  const mqd_t queue = mq_open(name, O_RDONLY);
  if (queue == static_cast<mqd_t>(-1)) return 0;
  mq_close(queue);
  return 1;
}

long lines(const char* file) {
  std::ifstream in(file);
  long count = 0;
  for (std::string line; std::getline(in, line);) ++count;
  return count;
}

long processes() {
  DIR* proc = opendir("/proc");
  long count = 0;
  while (const dirent* entry = readdir(proc))
    count += entry->d_name[0] >= '1' && entry->d_name[0] <= '9';
  closedir(proc);
  return count;
}

long slab_objects(const std::string& cache) {
  std::ifstream in("/proc/slabinfo");
  for (std::string line; std::getline(in, line);) {
    std::istringstream fields(line);
    std::string name;
    long active = 0;
    if (fields >> name >> active && name == cache) return active;
  }
  return -1;
}

long available_kib() {
  std::ifstream in("/proc/meminfo");
  for (std::string key; in >> key;) {
    long value = 0;
    in >> value;
    if (key == "MemAvailable:") return value;
    in.ignore(256, '\n');
  }
  return -1;
}

std::map<std::string, long> census() {
  return {{"processes", processes()},
          {"net namespaces", slab_objects("net_namespace")},
          {"user namespaces", slab_objects("user_namespace")},
          {"pid namespaces", slab_objects("pid_namespace")},
          {"mounts", lines("/proc/self/mountinfo")},
          {"SysV shm", lines("/proc/sysvipc/shm")},
          {"SysV msg", lines("/proc/sysvipc/msg")},
          {"SysV sem", lines("/proc/sysvipc/sem")},
          {"/tmp/left", exists("/tmp/left")},
          {"/dev/shm/left", exists("/dev/shm/left")},
          {"message queue /left", queue_exists("/left")}};
}

invoke_bool stop_after_30ms(invoke_status* status) { return status->wall_time >= 30 ? 1 : 0; }

}  // namespace

int main(int argc, char** argv) {
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 1000;
  const std::string probe = support::fixture("box_probe");
  const std::string sleeper = support::fixture("sleeper");
  // The fixtures' directory follows as the shell's $0: an absolute path among
  // the arguments, which the box's root shows.
  const std::string command = "sh -c '" + probe + " file /tmp/left 4096; " + probe +
                              " file /dev/shm/left 4096; " + probe + " mqueue left; " + sleeper +
                              " 60000 & exit 0' " + probe.substr(0, probe.rfind('/'));
  const std::map<std::string, long> before = census();
  const long memory_before = available_kib();
  for (int i = 0; i < runs; ++i) {
    invoke_params params{};
    params.flags = INVOKE_ALLOW_CHILDREN;
    invoke_result result{};
    invoke(command.c_str(), nullptr, &params, &result, stop_after_30ms);
    if (result.outcome != INVOKE_OK) {
      std::fprintf(stderr, "run %d: outcome %d\n", i, result.outcome);
      return 1;
    }
  }
  std::map<std::string, long> after = census();
  const auto grown = [&] {
    for (const auto& [what, count] : before) {
      if (what != "processes" && after[what] > count) return true;
    }
    return false;
  };
  for (int wait = 0; wait < 100 && grown(); ++wait) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    after = census();
  }
  // On a shared machine others' processes and namespaces come and go: only
  // a count that grew is something left behind (processes are shown only).
  bool clean = true;
  for (const auto& [what, count] : before) {
    const bool grew = after[what] > count;
    clean = clean && (!grew || what == "processes");
    std::printf("%-20s before %6ld  after %6ld%s\n", what.c_str(), count, after[what],
                grew ? "  (more)" : "");
  }
  std::printf("available memory: %+ld KiB after %d runs\n", available_kib() - memory_before, runs);
  std::printf("%d runs %s\n", runs, clean ? "left nothing behind" : "LEFT SOMETHING BEHIND");
  return clean ? 0 : 1;
}
