#include "platform/command_line.h"

#include <cerrno>

namespace platform {
namespace {

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\n'; }

bool escapable_in_double_quotes(char c) {
  return c == '$' || c == '`' || c == '"' || c == '\\' || c == '\n';
}

}  // namespace

split_words split_command_line(std::string_view line) {
  split_words result;
  std::string word;
  bool in_word = false;  // also true for a word that is so far only ''
  std::size_t i = 0;
  const auto end_word = [&] {
    if (in_word) result.words.push_back(std::move(word));
    word.clear();
    in_word = false;
  };
  while (i < line.size()) {
    const char c = line[i];
    if (is_blank(c)) {
      end_word();
      ++i;
    } else if (c == '\\') {
      if (i + 1 == line.size()) {  // a lone trailing backslash stands for itself
        word += c;
        in_word = true;
        ++i;
      } else {
        if (line[i + 1] != '\n') {
          word += line[i + 1];
          in_word = true;
        }
        i += 2;
      }
    } else if (c == '\'') {
      const std::size_t close = line.find('\'', i + 1);
      if (close == std::string_view::npos) return {{}, EINVAL};
      word.append(line, i + 1, close - i - 1);
      in_word = true;
      i = close + 1;
    } else if (c == '"') {
      in_word = true;
      for (++i;; ++i) {
        if (i == line.size()) return {{}, EINVAL};
        if (line[i] == '"') break;
        if (line[i] == '\\' && i + 1 < line.size() && escapable_in_double_quotes(line[i + 1])) {
          ++i;
          if (line[i] == '\n') continue;
        }
        word += line[i];
      }
      ++i;
    } else {
      word += c;
      in_word = true;
      ++i;
    }
  }
  end_word();
  if (result.words.empty()) result.error = ENOENT;
  return result;
}

}  // namespace platform
