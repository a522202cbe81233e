// The yardstick for grotto: reads n from cave.in and writes the same cave.out, each
// step computed by its closed form (bit t+1 of j's trailing-zero count t, sign from the
// bit above), formatted with std::to_chars into one buffer and written with one call.
// It checks nothing it does not need to.

#include <fcntl.h>
#include <unistd.h>

#include <bit>
#include <charconv>
#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <memory>

int main() {
  std::int64_t n = 0;
  std::FILE* input = std::fopen("cave.in", "r");
  if (input == nullptr || std::fscanf(input, "%" SCNd64, &n) != 1 || n > 62) return 1;
  std::fclose(input);

  const std::int64_t m = n <= 0 ? 0 : static_cast<std::int64_t>((std::uint64_t{1} << (n + 1)) / 3);
  // Each step takes at most three characters and a blank for n < 100.
  const std::size_t capacity = static_cast<std::size_t>(m) * 4 + 64;
  const auto text = std::make_unique_for_overwrite<char[]>(capacity);
  char* out = std::to_chars(text.get(), text.get() + 24, m).ptr;
  *out++ = '\n';
  for (std::int64_t j = 1; j <= m; ++j) {
    const int t = std::countr_zero(static_cast<std::uint64_t>(j));
    const std::int64_t step = ((j >> (t + 1)) & 1) != 0 ? -(t + 1) : t + 1;
    out = std::to_chars(out, out + 24, step).ptr;
    *out++ = ' ';
  }
  if (m > 0) {
    --out;  // no blank before the line end
  } else {
    *out++ = '0';
  }
  *out++ = '\n';

  const int fd = ::open("cave.out", O_WRONLY | O_CREAT | O_TRUNC, 0666);
  if (fd < 0) return 1;
  const auto size = static_cast<std::size_t>(out - text.get());
  const bool written = ::write(fd, text.get(), size) == static_cast<ssize_t>(size);
  return ::close(fd) == 0 && written ? 0 : 1;
}
