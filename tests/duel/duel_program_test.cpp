// Runs build/bin/duel in a scratch folder and checks the bytes of war.out.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "zero_write_environment.h"

namespace {

namespace fs = std::filesystem;

constexpr char kVampires[] = "Vampires win";
constexpr char kWerewolves[] = "Werewolves win";

std::optional<std::string> read_file(const fs::path& path) {
  if (!fs::is_regular_file(path)) return std::nullopt;
  std::ifstream file(path, std::ios::binary);
  if (!file) return std::nullopt;
  return std::string(std::istreambuf_iterator<char>(file), {});
}

void write_file(const fs::path& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

class ScratchFolder {
 public:
  ScratchFolder() {
    std::string name = (fs::temp_directory_path() / "duel-test-XXXXXX").string();
    if (::mkdtemp(name.data()) != nullptr) path_ = name;
  }
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;
  ~ScratchFolder() {
    std::error_code ignored;
    if (!path_.empty()) fs::remove_all(path_, ignored);
  }
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

struct DuelRun {
  int exit_code = -1;                 // -1: did not exit normally
  std::optional<std::string> output;  // war.out, if there is one
  std::string console;                // whatever it wrote to stdout and stderr
};

// Runs duel in a fresh folder holding `input` as war.in (none when absent),
// after `prepare` has had its say on the folder.
// With `writes_make_no_progress`, every write to war.out returns 0 (the zero_write
// library is preloaded). A program that spins is stopped by a limit of 10 CPU seconds.
DuelRun run_duel(const std::optional<std::string>& input,
                 const std::function<void(const fs::path&)>& prepare = {},
                 bool writes_make_no_progress = false) {
  ScratchFolder folder;
  EXPECT_FALSE(folder.path().empty());
  if (input) write_file(folder.path() / "war.in", *input);
  if (prepare) prepare(folder.path());

  const std::string program = std::string(KIT_BIN_DIR) + "/duel";
  const std::string console_path = (folder.path() / "console").string();
  const std::string folder_path = folder.path().string();
  const int console = ::open(console_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  EXPECT_GE(console, 0);
  std::vector<std::string> environment;
  std::vector<char*> envp;
  if (writes_make_no_progress) {
    environment = zero_write_environment();
    envp = environment_pointers(environment);
  }
  rlimit cpu{};
  ::getrlimit(RLIMIT_CPU, &cpu);
  cpu.rlim_cur = std::min<rlim_t>(cpu.rlim_cur, 10);

  const pid_t child = ::fork();
  if (child == 0) {
    if (::dup2(console, STDOUT_FILENO) < 0 || ::dup2(console, STDERR_FILENO) < 0 ||
        ::chdir(folder_path.c_str()) != 0 || ::setrlimit(RLIMIT_CPU, &cpu) != 0) {
      ::_exit(126);
    }
    char* const argv[] = {const_cast<char*>("duel"), nullptr};
    ::execve(program.c_str(), argv, envp.empty() ? environ : envp.data());
    ::_exit(127);
  }
  ::close(console);
  DuelRun run;
  int status = 0;
  EXPECT_EQ(::waitpid(child, &status, 0), child);
  if (WIFEXITED(status)) run.exit_code = WEXITSTATUS(status);
  run.output = read_file(folder.path() / "war.out");
  run.console = read_file(console_path).value_or("");
  return run;
}

struct Case {
  const char* name;
  std::string input;
  const char* verdict;
};

std::string many_values(int count, const std::string& first) {
  std::string values = first;
  for (int i = 1; i < count; ++i) values += " 0";
  return values;
}

// A negative cap (t = -1) makes every step add to both sides alike, so with
// st = K = 0 the verdict tells whether the vertices reached from vertex 0
// carry a negative sum: it shows which edges were read.
const std::vector<Case> kCases = {
    {"three levels", "3 2 5\n10 4 7\n1 2\n2 3\n1 12\n", kVampires},
    {"running total exhausted", "2 1 3\n2 1\n1 2\n1 10\n", kWerewolves},
    {"both reach zero together", "1 0 5\n3\n1 3\n", kVampires},
    {"steps run out, total smaller", "1 0 1\n5\n1 7\n", kWerewolves},
    {"steps run out, equal", "1 0 1\n3\n1 3\n", kVampires},
    {"unreached vertex counts for nothing", "3 1 1\n2 0 5\n1 2\n1 4\n", kWerewolves},
    {"reached vertex joins at its level", "3 2 1\n2 0 5\n1 2\n1 3\n1 4\n", kVampires},

    {"empty input", "", kVampires},
    {"only white space", " \r\n\t", kVampires},
    {"Ctrl-Z ends the input",
     "2 1 3\n2 1\n1 2\n\x1a"
     "1 10\n",
     kVampires},
    {"Ctrl-Z after the last number", "2 1 3\n2 1\n1 2\n1 10\x1a\r\nx", kWerewolves},
    {"truncated after the first end of an edge", "2 2 -1\n-5 0\n2 0\n1", kWerewolves},
    {"text in the edges stays in the stream", "2 3 -1\n-5 0\n2 0\nx 1 0\n", kVampires},
    {"a lone sign is consumed, the edge repeats", "3 2 1\n2 0 5\n1 2\n- 1 3\n1 4\n", kWerewolves},
    {"negative counts read nothing", "-5 -3 2\n1 3\n", kWerewolves},

    {"edges beyond the tables are left out", "2 2 1\n3 5\n1 100100\n100100 2\n1 4\n", kWerewolves},
    {"edges with negative ends are left out", "2 2 1\n3 5\n1 -1\n-1 2\n1 4\n", kWerewolves},
    {"start beyond the tables is isolated", "1 0 1\n5\n100100 3\n", kWerewolves},
    {"negative start is isolated", "1 0 1\n5\n-7 3\n", kWerewolves},
    {"values beyond the tables are still read",
     "200000 0 1\n" + many_values(200000, "5") + "\n1 7\n", kWerewolves},
    {"huge edge count with truncated input", "1 2000000000 1\n5\n1 1\n", kVampires},
    {"huge vertex count with truncated input", "2147483647 0 -1\n5\n", kVampires},
};

TEST(DuelProgram, WritesTheVerdictOfEachCase) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    const DuelRun run = run_duel(c.input);
    EXPECT_EQ(run.exit_code, 0);
    EXPECT_EQ(run.output, std::optional<std::string>(c.verdict));  // exact bytes, no line end
    EXPECT_EQ(run.console, "");
  }
}

TEST(DuelProgram, MissingInputMeansVampiresAndOldOutputIsReplaced) {
  const DuelRun run = run_duel(std::nullopt, [](const fs::path& folder) {
    write_file(folder / "war.out", "Werewolves win, from an earlier run\n");
  });
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_EQ(run.output, std::optional<std::string>(kVampires));
  EXPECT_EQ(run.console, "");
}

TEST(DuelProgram, UnwritableOutputStillExitsWithZero) {
  // A folder named war.out cannot be opened for writing.
  const DuelRun run = run_duel(std::string("1 0 1\n5\n1 7\n"), [](const fs::path& folder) {
    fs::create_directory(folder / "war.out");
  });
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_EQ(run.console, "");
}

// A write that returns 0 wrote nothing: the verdict is lost, as after any failed write,
// instead of being retried for ever.
TEST(DuelProgram, WriteThatMakesNoProgressLosesTheVerdict) {
  const DuelRun run = run_duel(std::string("1 0 1\n5\n1 7\n"), {}, true);
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_EQ(run.output, std::optional<std::string>(""));
  EXPECT_EQ(run.console, "");
}

}  // namespace
