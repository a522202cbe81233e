#include "scratch_run.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <vector>

#include "zero_write_environment.h"

ScratchDirectory::ScratchDirectory() {
  std::string pattern = (std::filesystem::temp_directory_path() / "roster-test-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) ADD_FAILURE() << "mkdtemp failed";
  // Standard output is kept one level up so that the working directory holds only what the
  // program and the test put there.
  path_ = std::filesystem::path(pattern) / "work";
  std::filesystem::create_directory(path_);
}

ScratchDirectory::~ScratchDirectory() {
  std::error_code ignored;
  std::filesystem::remove_all(path_.parent_path(), ignored);
}

void ScratchDirectory::write(const std::string& name, const std::string& bytes) const {
  std::ofstream(path_ / name, std::ios::binary) << bytes;
}

std::optional<std::string> ScratchDirectory::read(const std::string& name) const {
  std::ifstream file(path_ / name, std::ios::binary);
  if (!file) return std::nullopt;
  return std::string(std::istreambuf_iterator<char>(file), {});
}

RosterRun run_roster(const ScratchDirectory& directory, bool writes_make_no_progress) {
  const std::string program = KIT_BIN_DIR "/roster";
  const std::string working = directory.path().string();
  const std::string captured = (directory.path().parent_path() / "stdout").string();
  std::vector<std::string> environment;
  std::vector<char*> envp;
  if (writes_make_no_progress) {
    environment = zero_write_environment();
    envp = environment_pointers(environment);
  }
  rlimit cpu{};
  getrlimit(RLIMIT_CPU, &cpu);
  cpu.rlim_cur = std::min<rlim_t>(cpu.rlim_cur, 10);

  pid_t child = fork();
  if (child == 0) {
    int out = open(captured.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (out < 0 || dup2(out, STDOUT_FILENO) < 0 || chdir(working.c_str()) != 0 ||
        setrlimit(RLIMIT_CPU, &cpu) != 0) {
      _exit(127);
    }
    char* const argv[] = {const_cast<char*>(program.c_str()), nullptr};
    execve(program.c_str(), argv, envp.empty() ? environ : envp.data());
    _exit(127);
  }
  int status = 0;
  EXPECT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status)) << "roster did not exit normally, status " << status;

  std::ifstream file(captured, std::ios::binary);
  return {WEXITSTATUS(status), std::string(std::istreambuf_iterator<char>(file), {})};
}
