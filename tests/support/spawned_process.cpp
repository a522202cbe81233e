#include "spawned_process.h"

#include <spawn.h>
#include <unistd.h>

#include <csignal>
#include <utility>

namespace support {

stream_setup opened(int target, std::string path, int flags) {
  return {target, std::move(path), flags, -1};
}

stream_setup copied(int target, int from) { return {target, {}, 0, from}; }

std::vector<char*> argv_of(std::vector<std::string>& words) {
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  return argv;
}

pid_t spawn_program(std::vector<std::string> words, const std::vector<stream_setup>& streams,
                    bool own_group, const std::vector<int>& default_signals) {
  const std::vector<char*> argv = argv_of(words);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  for (const stream_setup& stream : streams) {
    if (!stream.path.empty()) {
      posix_spawn_file_actions_addopen(&actions, stream.target, stream.path.c_str(), stream.flags,
                                       0644);
    } else {
      posix_spawn_file_actions_adddup2(&actions, stream.from, stream.target);
    }
  }
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  short flags = 0;
  if (own_group) {
    flags |= POSIX_SPAWN_SETPGROUP;
    posix_spawnattr_setpgroup(&attributes, 0);
  }
  if (!default_signals.empty()) {
    sigset_t defaults;
    sigemptyset(&defaults);
    for (const int signal : default_signals) sigaddset(&defaults, signal);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    flags |= POSIX_SPAWN_SETSIGDEF;
  }
  posix_spawnattr_setflags(&attributes, flags);
  pid_t pid = -1;
  const int error = posix_spawnp(&pid, argv[0], &actions, &attributes, argv.data(), environ);
  posix_spawnattr_destroy(&attributes);
  posix_spawn_file_actions_destroy(&actions);
  return error == 0 ? pid : -1;
}

}  // namespace support
