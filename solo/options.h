#pragma once

// solo's command line: the options, then the program and its arguments as
// they stand. Pure: no process, no files.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "verdict/box_request.h"

namespace solo {

// --stack=unlimited.
inline constexpr std::uint64_t unlimited_stack = ~std::uint64_t{0};

struct options {
  std::uint32_t time_limit = 0;               // CPU time, ms; 0: none
  std::uint32_t wall_limit = 0;               // ms; 0: none
  std::uint32_t memory_limit = 0;             // bytes; 0: none
  std::uint32_t idleness_limit = 0;           // ms; 0: off
  std::optional<std::uint64_t> output_limit;  // bytes per file written
  std::uint32_t process_limit = 0;            // processes at a time, the program included; 0: none
  std::optional<std::uint64_t> stack;         // --stack, bytes; unlimited_stack: none
  bool clear_env = false;                     // the program's environment starts empty
  std::vector<std::string> env;               // --env values in their order: NAME=VALUE or NAME
  std::optional<std::string> input, output, error, meta;
  bool allow_children = false;
  bool ignore_first_chance = false;
  bool share_net = false;    // the program keeps the network
  verdict::box_request box;  // --dir (repeatable), --share-fs, --require-box
  bool quiet = false;
  bool reproduce = false;
  std::vector<std::string> command;  // the program, then its arguments
};

// What a command line asks for.
struct parsed_command_line {
  enum class kind { run, help, version, error } what = kind::error;
  options settings;
  std::string message;  // for kind::error: what is wrong, naming the option
};

// Reads the options up to the program's name (or "--"); everything after it
// belongs to the program. Every value is checked: a malformed or repeated
// option, an unknown one, --dir beside --share-fs (which shows everything
// already) or a missing program is an error. Whether a --dir path exists is
// not looked at here (see verdict::first_unreachable_path).
parsed_command_line parse_command_line(const std::vector<std::string_view>& arguments);

// A duration with its unit ("1.5s", "500ms", "2m") in milliseconds; nothing
// for a malformed one, one without a unit, one that is not a whole number of
// milliseconds or one beyond 4294967295 ms.
std::optional<std::uint32_t> parse_duration_ms(std::string_view text);

// A size in bytes, bare or with a binary unit ("512K", "1.5M", "2G"); nothing
// for a malformed one, one that is not a whole number of bytes or one beyond
// `largest`.
std::optional<std::uint64_t> parse_size_bytes(std::string_view text, std::uint64_t largest);

// The text of --help.
std::string_view usage_text();

}  // namespace solo
