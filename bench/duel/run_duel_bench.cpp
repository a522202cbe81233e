// Runs duel and the baseline alternately on the same generated war.in (100000
// valued vertices; 1000000 and 3000000 edges unless edge counts are given as
// arguments) and prints the median wall time and peak resident memory of
// each, and their ratios duel / baseline.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "median.h"
#include "scratch_directory.h"
#include "war_input_writer.h"

namespace {

namespace fs = std::filesystem;

constexpr int kRuns = 7;
constexpr std::int32_t kVertices = 100000;

struct Measurement {
  double seconds = 0;
  double peak_mib = 0;
  std::string verdict;
  bool exited_with_zero = false;
};

Measurement run_in(const std::string& program, const fs::path& folder) {
  fs::remove(folder / "war.out");
  const std::string folder_name = folder.string();
  const auto started = std::chrono::steady_clock::now();
  const pid_t child = ::fork();
  if (child == 0) {
    if (::chdir(folder_name.c_str()) == 0) ::execl(program.c_str(), program.c_str(), nullptr);
    ::_exit(127);
  }
  Measurement m;
  int status = 0;
  struct rusage usage {};
  if (child < 0 || ::wait4(child, &status, 0, &usage) != child) return m;
  m.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  m.peak_mib = static_cast<double>(usage.ru_maxrss) / 1024.0;  // ru_maxrss is in KiB
  m.exited_with_zero = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  m.verdict = support::read_file(folder / "war.out").value_or("");
  return m;
}

struct Summary {
  double seconds;
  double peak_mib;
};

// Runs both programs kRuns times, alternately, after one untimed run each.
bool compare(std::int32_t edges, const fs::path& folder) {
  if (!write_war_input((folder / "war.in").string(), kVertices, edges, 12345)) {
    std::fprintf(stderr, "cannot write %s\n", (folder / "war.in").c_str());
    return false;
  }
  const std::string programs[2] = {BASELINE_PATH, DUEL_PATH};
  std::vector<double> seconds[2], peaks[2];
  std::string verdicts[2];
  for (int run = -1; run < kRuns; ++run) {
    for (int which = 0; which < 2; ++which) {
      const Measurement m = run_in(programs[which], folder);
      if (!m.exited_with_zero || m.verdict.empty()) {
        std::fprintf(stderr, "%s failed\n", programs[which].c_str());
        return false;
      }
      verdicts[which] = m.verdict;
      if (run < 0) continue;
      seconds[which].push_back(m.seconds);
      peaks[which].push_back(m.peak_mib);
    }
  }
  const Summary baseline{support::median(seconds[0]), support::median(peaks[0])};
  const Summary duel{support::median(seconds[1]), support::median(peaks[1])};
  std::printf("%d vertices, %d edges, war.in %.1f MiB, verdict \"%s\"\n", kVertices, edges,
              static_cast<double>(fs::file_size(folder / "war.in")) / (1024.0 * 1024.0),
              verdicts[1].c_str());
  std::printf("  baseline %.3f s %.1f MiB   duel %.3f s %.1f MiB\n", baseline.seconds,
              baseline.peak_mib, duel.seconds, duel.peak_mib);
  std::printf("  time ratio %.2f (target 1.30)   memory ratio %.2f (target 1.50)\n",
              duel.seconds / baseline.seconds, duel.peak_mib / baseline.peak_mib);
  if (verdicts[0] != verdicts[1]) {
    std::fprintf(stderr, "  verdicts differ: baseline \"%s\"\n", verdicts[0].c_str());
    return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::int32_t> edge_counts;
  for (int i = 1; i < argc; ++i)
    edge_counts.push_back(static_cast<std::int32_t>(std::atol(argv[i])));
  if (edge_counts.empty()) edge_counts = {1000000, 3000000};

  const support::scratch_directory folder("duel-bench");
  bool ok = true;
  for (const std::int32_t edges : edge_counts) ok = compare(edges, folder.path()) && ok;
  return ok ? 0 : 1;
}
