#include "tandem/command_line.h"

#include <cstdint>
#include <limits>
#include <string>

#include "command/console.h"

namespace tandem {

namespace {

using command::print_line;

bool is_space(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

std::uint32_t read_decimal(std::string_view text) {
  std::size_t at = 0;
  while (at < text.size() && is_space(text[at])) ++at;
  bool negative = false;
  if (at < text.size() && (text[at] == '+' || text[at] == '-')) {
    negative = text[at] == '-';
    ++at;
  }
  // The magnitude stops growing once it is past every value that clamping can
  // give, so it never overflows however many digits follow.
  constexpr std::int64_t beyond = std::int64_t{1} << 32;
  std::int64_t magnitude = 0;
  for (; at < text.size() && is_digit(text[at]); ++at) {
    if (magnitude < beyond) magnitude = magnitude * 10 + (text[at] - '0');
  }
  std::int64_t value = negative ? -magnitude : magnitude;
  constexpr std::int64_t lowest = std::numeric_limits<std::int32_t>::min();
  constexpr std::int64_t highest = std::numeric_limits<std::int32_t>::max();
  if (value < lowest) value = lowest;
  if (value > highest) value = highest;
  return static_cast<std::uint32_t>(static_cast<std::int32_t>(value));
}

std::uint32_t parse_time_limit(std::string_view text) {
  if (!text.empty() && text.back() == 's') {
    text.remove_suffix(1);
    return read_decimal(text) * 1000u;  // whole seconds, wrapping like the field does
  }
  return read_decimal(text);
}

void print_usage() {
  print_line("Usage: tandem [<options>] <time limit> <memory limit> <jury program> <user program>");
  print_line("  -Xifce  - ignore exceptions on user program if they are marked as first-chance,");
  print_line("            required for some new java machines");
  print_line("  --dir=<path>[:rw] - show the user program this file or folder, read-only");
  print_line("                      (read-write with :rw); may be repeated");
  print_line("  --share-fs        - show the user program the whole file system");
  print_line("  --require-box     - fail rather than run the user program without its box");
}

namespace {

// Prints why the command line is refused, then the usage text.
std::nullopt_t refuse(std::string_view why, std::string_view argument) {
  print_line(std::string(why).append(argument));
  print_usage();
  return std::nullopt;
}

}  // namespace

std::optional<run_settings> parse_command_line(int argc, const char* const* argv) {
  constexpr std::string_view dir_option = "--dir=";
  run_settings settings;
  int next = 1;
  for (; next < argc && argv[next][0] == '-'; ++next) {
    const std::string_view option = argv[next];
    if (option == "-Xifce") {
      settings.ignore_first_chance = true;
    } else if (option == "--share-fs") {
      settings.box.share_files = true;
    } else if (option == "--require-box") {
      settings.box.require_box = true;
    } else if (option.starts_with(dir_option)) {
      auto shown = verdict::parse_shown_path(option.substr(dir_option.size()));
      if (!shown) return refuse("No path in option: ", option);
      settings.box.paths.push_back(std::move(*shown));
    } else {
      return refuse("Unknown option: ", option);
    }
  }
  if (settings.box.share_files && !settings.box.paths.empty()) {
    return refuse("Option --dir cannot be given with ", "--share-fs");
  }
  if (argc - next < 4) {
    print_usage();
    return std::nullopt;
  }
  settings.time_limit = parse_time_limit(argv[next]);
  settings.memory_limit = read_decimal(argv[next + 1]);
  settings.jury_command = argv[next + 2];
  for (int user = next + 3; user < argc; ++user) {
    if (user > next + 3) settings.user_command.push_back(' ');
    settings.user_command.append(argv[user]);
  }
  return settings;
}

}  // namespace tandem
