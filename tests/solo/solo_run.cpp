#include "solo_run.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "built_programs.h"
#include "spawned_process.h"

namespace {

bool is_ready(const interruption_plan& plan) {
  if (plan.ready.empty()) return true;
  struct stat file {};
  if (::stat(plan.ready.c_str(), &file) != 0) return false;
  return !plan.ready_written || file.st_size > 0;
}

}  // namespace

solo_outcome run_solo(const std::vector<std::string>& arguments, std::chrono::milliseconds limit,
                      const std::vector<std::string>& launcher, interruption_plan interruption) {
  const support::scratch_directory streams("solo-streams");
  const std::string output_path = streams / "out";
  const std::string error_path = streams / "err";
  std::vector<std::string> words = launcher;
  words.push_back(support::built_program("solo"));
  words.insert(words.end(), arguments.begin(), arguments.end());
  constexpr int written = O_WRONLY | O_CREAT | O_TRUNC;
  // The signals that solo notes reach it with their default action, whatever
  // the test's caller left ignored.
  const pid_t pid = support::spawn_program(words,
                                           {support::opened(STDIN_FILENO, "/dev/null", O_RDONLY),
                                            support::opened(STDOUT_FILENO, output_path, written),
                                            support::opened(STDERR_FILENO, error_path, written)},
                                           true, {SIGTERM, SIGINT, SIGHUP, SIGQUIT});
  if (pid < 0) throw std::runtime_error("cannot start solo");

  solo_outcome outcome;
  const auto start = std::chrono::steady_clock::now();
  const auto deadline = start + limit;
  std::optional<std::chrono::steady_clock::time_point> ready_at;
  for (;;) {
    const pid_t ended = ::waitpid(pid, &outcome.status, WNOHANG);
    if (ended == pid) break;
    const auto now = std::chrono::steady_clock::now();
    if (interruption.signal != 0 && !ready_at && is_ready(interruption)) ready_at = now;
    if (interruption.signal != 0 && now >= start + interruption.after && ready_at &&
        now >= *ready_at + interruption.after_ready) {
      ::kill(pid, interruption.signal);
      interruption.signal = 0;
    }
    if (std::chrono::steady_clock::now() > deadline) {
      ::kill(-pid, SIGKILL);
      ::waitpid(pid, &outcome.status, 0);
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ::kill(-pid, SIGKILL);  // whatever solo left in its group
  outcome.output = streams.read("out").value_or("");
  outcome.error = streams.read("err").value_or("");
  return outcome;
}

std::map<std::string, std::string> meta_of(const std::string& text) {
  std::map<std::string, std::string> keys;
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    const std::size_t colon = line.find(": ");
    if (colon != std::string::npos) keys[line.substr(0, colon)] = line.substr(colon + 2);
  }
  return keys;
}
