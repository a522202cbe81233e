#include "war_input_writer.h"

#include <charconv>
#include <cstdio>
#include <memory>
#include <random>
#include <string>

namespace {

void append_number(std::string& text, std::int64_t value, char separator) {
  char digits[24];
  const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
  text.append(digits, end);
  text.push_back(separator);
}

}  // namespace

bool write_war_input(const std::string& path, std::int32_t vertices, std::int32_t edges,
                     std::uint32_t seed) {
  std::mt19937 rng(seed);
  std::uniform_int_distribution<std::int32_t> vertex(1, vertices);
  std::uniform_int_distribution<std::int32_t> value(0, 1000);

  std::string text;
  text.reserve(static_cast<std::size_t>(edges) * 14 + static_cast<std::size_t>(vertices) * 5 + 64);
  append_number(text, vertices, ' ');
  append_number(text, edges, ' ');
  append_number(text, 700, '\n');  // t
  for (std::int32_t i = 1; i <= vertices; ++i) {
    append_number(text, value(rng), i == vertices ? '\n' : ' ');
  }
  for (std::int32_t e = 0; e < edges; ++e) {
    append_number(text, vertex(rng), ' ');
    append_number(text, vertex(rng), '\n');
  }
  append_number(text, vertex(rng), ' ');  // st
  append_number(text, 2000000000, '\n');  // K

  const std::unique_ptr<FILE, int (*)(FILE*)> file(std::fopen(path.c_str(), "wb"), &std::fclose);
  return file && std::fwrite(text.data(), 1, text.size(), file.get()) == text.size();
}
