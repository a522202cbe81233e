// The solver against a plain transcription of the problem that reads with
// fscanf and keeps growable adjacency lists, on many small random inputs
// spoiled by stray text, lone signs, Ctrl-Z and truncation.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "int_reader.h"
#include "memory_file.h"
#include "war.h"

namespace {

std::int32_t wrap(std::int64_t x) {
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(x));
}

bool in_tables(int v) { return v >= 0 && v < 100100; }

// Nothing when the input leaves the tables' capacity, where the two may differ.
std::optional<std::string> reference_verdict(const std::string& bytes) {
  const std::unique_ptr<FILE, int (*)(FILE*)> file(std::tmpfile(), &std::fclose);
  const std::string input = bytes.substr(0, bytes.find('\x1a'));
  std::fwrite(input.data(), 1, input.size(), file.get());
  std::rewind(file.get());
  FILE* in = file.get();

  // Tables of 100100 entries each, all zero, stored sparsely.
  int n = 0, m = 0, t = 0, a = 0, b = 0, st = 0, K = 0;
  std::map<int, std::vector<int>> g;
  std::map<int, int> d, k, add;
  std::vector<int> q;
  std::fscanf(in, "%d%d%d", &n, &m, &t);
  if (n > 100098) return std::nullopt;
  for (int i = 1; i <= n; ++i) std::fscanf(in, "%d", &k[i]);
  for (int i = 0; i < m; ++i) {
    std::fscanf(in, "%d%d", &a, &b);
    if (!in_tables(a) || !in_tables(b)) return std::nullopt;
    g[a].push_back(b);
    g[b].push_back(a);
  }
  std::fscanf(in, "%d%d", &st, &K);
  if (!in_tables(st)) return std::nullopt;

  q.push_back(st);
  d[st] = 1;
  for (std::size_t position = 0; position < q.size(); ++position) {
    const int v = q[position];
    for (const int u : g[v]) {
      if (d[u] == 0) {
        d[u] = d[v] + 1;
        q.push_back(u);
      }
    }
  }
  for (int i = 1; i <= n; ++i) {
    if (d[i] >= 1) add[d[i] - 1] = wrap(std::int64_t{add[d[i] - 1]} + k[i]);
  }
  int total = k[st];
  for (int i = 0; i <= n; ++i) {
    const int loss = std::min(t, std::min(K, total));
    total = wrap(std::int64_t{total} - loss);
    K = wrap(std::int64_t{K} - loss);
    if (K == 0) return "Vampires win";
    if (total == 0) return "Werewolves win";
    total = wrap(std::int64_t{total} + add[i + 1]);
  }
  return total < K ? "Werewolves win" : "Vampires win";
}

class RandomWar {
 public:
  explicit RandomWar(unsigned seed) : rng_(seed) {}

  std::string next() {
    std::vector<std::string> tokens;
    const int n = pick(0, 6);
    const int m = pick(0, 8);
    tokens.push_back(number(n));
    tokens.push_back(number(m));
    tokens.push_back(number(pick(-3, 5)));
    for (int i = 0; i < n; ++i) tokens.push_back(number(pick(-5, 9)));
    for (int i = 0; i < 2 * m; ++i) tokens.push_back(number(pick(0, n + 1)));
    tokens.push_back(number(pick(0, n + 1)));
    tokens.push_back(number(pick(-3, 20)));

    static const std::vector<std::string> kNoise = {"x", "-", "+", "- ", "-x", "\x1a", "+-"};
    if (pick(0, 2) == 0) {
      const auto at = static_cast<std::size_t>(pick(0, static_cast<int>(tokens.size())));
      tokens.insert(tokens.begin() + static_cast<std::ptrdiff_t>(at),
                    kNoise[static_cast<std::size_t>(pick(0, static_cast<int>(kNoise.size()) - 1))]);
    }

    static const std::vector<std::string> kSpaces = {" ", "\n", "\t", "\r\n", "  \n"};
    std::string text;
    for (const std::string& token : tokens) {
      text += token;
      text += kSpaces[static_cast<std::size_t>(pick(0, static_cast<int>(kSpaces.size()) - 1))];
    }
    if (pick(0, 3) == 0)
      text.resize(static_cast<std::size_t>(pick(0, static_cast<int>(text.size()))));
    return text;
  }

 private:
  int pick(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng_); }

  // Now and then spelt with a sign, leading zeros or bits beyond 32 that the read cuts off.
  // The prefixes are appended to, not added to the front: GCC 12 at -O2 and above warns
  // falsely (-Wrestrict) on a literal + std::string.
  std::string number(int value) {
    switch (pick(0, 15)) {
      case 0:
        return std::to_string(std::int64_t{value} + (std::int64_t{1} << 32));
      case 1:
        return value >= 0 ? std::string("+").append(std::to_string(value)) : std::to_string(value);
      case 2:
        return value >= 0 ? std::string("000").append(std::to_string(value))
                          : std::to_string(value);
      default:
        return std::to_string(value);
    }
  }

  std::mt19937 rng_;
};

TEST(WarSolver, AgreesWithPlainTranscriptionOnRandomSpoiltInputs) {
  RandomWar inputs(20240601);
  const auto tables = std::make_unique<duel::WarTables>();
  int compared = 0;
  for (int round = 0; round < 2000; ++round) {
    const std::string input = inputs.next();
    const std::optional<std::string> expected = reference_verdict(input);
    if (!expected) continue;
    ++compared;
    const MemoryFile file(input);
    ASSERT_TRUE(file.ok());
    duel::IntReader reader(file.fd(), round % 3 == 0 ? 1 : duel::IntReader::kDefaultChunk);
    tables->d.fill(0);
    tables->k.fill(0);
    tables->add.fill(0);
    EXPECT_EQ(duel::solve_war(reader, input.size(), *tables), *expected) << "input:\n" << input;
  }
  // Most inputs stay within the tables; the rest are not comparable.
  EXPECT_GT(compared, 1500);
}

}  // namespace
