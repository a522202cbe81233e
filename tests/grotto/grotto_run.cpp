#include "grotto_run.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

#include "zero_write_environment.h"

ScratchFolder::ScratchFolder() {
  std::string pattern = testing::TempDir() + "grotto-XXXXXX";
  if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  root_ = pattern;
  std::filesystem::create_directory(work());
}

ScratchFolder::~ScratchFolder() {
  std::error_code ignored;
  std::filesystem::remove_all(root_, ignored);
}

void write_file(const std::string& path, const std::string& text) {
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  file << text;
  if (!file.flush()) throw std::runtime_error("cannot write " + path);
}

std::optional<std::string> read_file(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  if (!file) return std::nullopt;
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}

GrottoRun run_grotto(const ScratchFolder& folder, const RunConditions& conditions) {
  const std::string program = std::string(KIT_BIN_DIR) + "/grotto";
  const std::string work = folder.work();
  const std::string error_path = folder.root() + "/stderr";
  const int error_fd = ::open(error_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (error_fd < 0) throw std::runtime_error("cannot create " + error_path);

  rlimit stack{};
  ::getrlimit(RLIMIT_STACK, &stack);
  if (conditions.stack_limit) stack.rlim_cur = *conditions.stack_limit;
  rlimit address_space{};
  ::getrlimit(RLIMIT_AS, &address_space);
  if (conditions.address_space_limit) address_space.rlim_cur = *conditions.address_space_limit;
  rlimit cpu{};
  ::getrlimit(RLIMIT_CPU, &cpu);
  cpu.rlim_cur = std::min<rlim_t>(cpu.rlim_cur, 60);

  std::vector<std::string> environment;
  std::vector<char*> envp;
  if (conditions.writes_make_no_progress) {
    environment = zero_write_environment();
    envp = environment_pointers(environment);
  }

  const pid_t child = ::fork();
  if (child == 0) {
    // Only async-signal-safe calls until exec.
    if (::chdir(work.c_str()) != 0 || ::dup2(error_fd, STDERR_FILENO) < 0 ||
        ::setrlimit(RLIMIT_STACK, &stack) != 0 || ::setrlimit(RLIMIT_AS, &address_space) != 0 ||
        ::setrlimit(RLIMIT_CPU, &cpu) != 0) {
      ::_exit(126);
    }
    char* const argv[] = {const_cast<char*>(program.c_str()), nullptr};
    ::execve(program.c_str(), argv, envp.empty() ? environ : envp.data());
    ::_exit(127);
  }
  ::close(error_fd);
  if (child < 0) throw std::runtime_error("fork failed");

  int status = 0;
  while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  GrottoRun run;
  run.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  run.error_text = read_file(error_path).value_or("");
  return run;
}

std::string solve(const ScratchFolder& folder, const std::string& input,
                  const RunConditions& conditions) {
  write_file(folder.in_work("cave.in"), input);
  const GrottoRun run = run_grotto(folder, conditions);
  EXPECT_EQ(run.exit_code, 0) << "input \"" << input << "\": " << run.error_text;
  EXPECT_EQ(run.error_text, "") << "input \"" << input << "\"";
  return read_file(folder.in_work("cave.out")).value_or("<no cave.out>");
}
