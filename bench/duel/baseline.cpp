// The straightforward way to answer war.in, for comparison only: the whole file
// read at once, a hand-rolled integer parse that trusts its input, adjacency
// in one array, a breadth-first search and the fight.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <vector>

static int k[100100], d[100100], add[100100], q[100100], start[100101];

int main() {
  FILE* in = std::fopen("war.in", "rb");
  std::fseek(in, 0, SEEK_END);
  const auto size = static_cast<std::size_t>(std::ftell(in));
  const auto text = std::make_unique_for_overwrite<char[]>(size + 1);
  std::rewind(in);
  text[std::fread(text.get(), 1, size, in)] = 0;
  const char* p = text.get();
  auto next = [&p] {
    while (*p != '-' && (*p < '0' || *p > '9')) ++p;
    const bool negative = *p == '-';
    p += negative;
    std::uint32_t x = 0;
    while (*p >= '0' && *p <= '9') x = x * 10 + static_cast<std::uint32_t>(*p++ - '0');
    return static_cast<int>(negative ? 0 - x : x);
  };
  const int n = next(), m = next(), t = next();
  for (int i = 1; i <= n; ++i) k[i] = next();
  const auto edges = static_cast<std::size_t>(m);
  const auto ea = std::make_unique_for_overwrite<int[]>(edges);
  const auto eb = std::make_unique_for_overwrite<int[]>(edges);
  for (std::size_t e = 0; e < edges; ++e) {
    ea[e] = next(), eb[e] = next();
    ++start[ea[e] + 1], ++start[eb[e] + 1];
  }
  const int st = next();
  int K = next();
  for (int v = 0; v < 100100; ++v) start[v + 1] += start[v];
  const auto adj = std::make_unique_for_overwrite<int[]>(2 * edges);
  std::vector<int> fill(start, start + 100100);
  for (std::size_t e = 0; e < edges; ++e) {
    adj[static_cast<std::size_t>(fill[ea[e]]++)] = eb[e];
    adj[static_cast<std::size_t>(fill[eb[e]]++)] = ea[e];
  }
  int length = 1;
  q[0] = st, d[st] = 1;
  for (int head = 0; head < length; ++head) {
    const int v = q[head];
    for (int j = start[v]; j < start[v + 1]; ++j) {
      if (d[adj[static_cast<std::size_t>(j)]] == 0) {
        d[adj[static_cast<std::size_t>(j)]] = d[v] + 1,
        q[length++] = adj[static_cast<std::size_t>(j)];
      }
    }
  }
  for (int i = 1; i <= n; ++i) {
    if (d[i] >= 1) add[d[i] - 1] += k[i];
  }
  int total = k[st];
  const char* verdict = nullptr;
  for (int i = 0; i <= n && verdict == nullptr; ++i) {
    const int loss = std::min(t, std::min(K, total));
    total -= loss, K -= loss;
    if (K == 0)
      verdict = "Vampires win";
    else if (total == 0)
      verdict = "Werewolves win";
    total += add[i + 1];
  }
  if (verdict == nullptr) verdict = total < K ? "Werewolves win" : "Vampires win";
  std::fputs(verdict, std::fopen("war.out", "w"));
}
