/*
 * Turns the command-line arguments into a parsed_command_line. The walk in parse_command_line goes
 * from left to right, looks each option up in two constant tables, and either sets a flag or
 * passes the value to take_value, which checks it and stores it in the options. Durations and
 * sizes share one exact integer parser that differs by unit table and upper bound. The first error
 * ends the walk and comes back through failure, without the settings gathered so far. What remains
 * after the options becomes the command to run.
 */
#include "solo/options.h"

#include <array>
#include <limits>
#include <utility>

namespace solo {

namespace {

// A suffix and its factor to the base of its table: milliseconds for times, bytes for sizes.
struct unit {
  std::string_view name;
  std::uint64_t scale;
};

// No entry here has an empty name, so a bare "500" finds no unit and is refused; size_units has
// one, so "512" there means bytes. Names are compared exactly, so "S" or "k" is refused.
constexpr std::array time_units{unit{"ms", 1}, unit{"s", 1000}, unit{"m", 60'000}};
constexpr std::array size_units{unit{"", 1}, unit{"K", 1ULL << 10}, unit{"M", 1ULL << 20},
                                unit{"G", 1ULL << 30}};

// Digits of a number, whole and fraction together: 10^27 times the largest
// scale (2^30) stays within 128 bits. Real values are far shorter.
constexpr std::size_t most_digits = 27;

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// "<digits>[.<digits>]<unit>" times the unit's scale, when that is a whole
// number no larger than `largest`.
template <std::size_t count>
std::optional<std::uint64_t> parse_scaled(std::string_view text,
                                          const std::array<unit, count>& units,
                                          std::uint64_t largest) {
  // Splits the text into three parts: "1.5s" gives whole "1", fraction "5" and name "s".
  std::size_t at = 0;
  while (at < text.size() && is_digit(text[at])) ++at;
  const std::string_view whole = text.substr(0, at);
  std::string_view fraction;
  if (at < text.size() && text[at] == '.') {
    const std::size_t start = ++at;
    while (at < text.size() && is_digit(text[at])) ++at;
    fraction = text.substr(start, at - start);
    // A dot must be followed by a digit, so "1.s" is refused.
    if (fraction.empty()) return std::nullopt;
  }
  // Refuses ".5s", and bounds the digits before the loops below multiply. Leading and trailing
  // zeros count too, so a small value written with 28 digits is refused.
  if (whole.empty() || whole.size() + fraction.size() > most_digits) return std::nullopt;
  // Everything left over must be a unit, which also catches trailing text: "1.5.2s" leaves ".2s"
  // and "5 s" leaves " s", and neither is in a table.
  const std::string_view name = text.substr(at);
  const unit* found = nullptr;
  for (const unit& candidate : units) {
    if (candidate.name == name) found = &candidate;
  }
  if (found == nullptr) return std::nullopt;

  // Integers keep the result exact where floating point would round. For "1.5K" the numerator
  // becomes 15 and the denominator 10, then 15 * 1024 = 15360 and 15360 / 10 = 1536.
  unsigned __int128 numerator = 0;  // whole and fraction as one integer
  unsigned __int128 denominator = 1;
  for (const char c : whole) numerator = numerator * 10 + static_cast<unsigned>(c - '0');
  for (const char c : fraction) {
    numerator = numerator * 10 + static_cast<unsigned>(c - '0');
    denominator *= 10;
  }
  const unsigned __int128 scaled = numerator * found->scale;
  // A remainder means a fraction of the base unit: "1.5ms" gives 15 % 10 = 5 and is refused rather
  // than rounded.
  if (scaled % denominator != 0) return std::nullopt;
  const unsigned __int128 value = scaled / denominator;
  // Compared while still 128 bits wide, so a value too large for the result type is refused
  // instead of wrapping in the cast.
  if (value > largest) return std::nullopt;
  return static_cast<std::uint64_t>(value);
}

constexpr std::uint32_t largest_u32 = std::numeric_limits<std::uint32_t>::max();

// The options that take a value, with their short forms where they have one.
enum class valued {
  time,
  wall,
  memory,
  idleness,
  output_limit,
  processes,
  stack,
  env,
  dir,
  input,
  output,
  error,
  meta
};

// One row of the lookup table. The name has no dashes and also serves in error messages; `what`
// selects the case in take_value.
struct valued_option {
  std::string_view name;
  char short_name;  // 0: none
  valued what;
};

// Names and short letters must differ across this table and flag_options: the lookup keeps the
// last match, and a name found in both would be handled as a flag.
constexpr std::array valued_options{
    valued_option{"time", 't', valued::time},
    valued_option{"wall", 'w', valued::wall},
    valued_option{"memory", 'm', valued::memory},
    valued_option{"idleness", 0, valued::idleness},
    valued_option{"output-limit", 0, valued::output_limit},
    valued_option{"processes", 0, valued::processes},
    valued_option{"stack", 0, valued::stack},
    valued_option{"env", 0, valued::env},
    valued_option{"dir", 0, valued::dir},
    valued_option{"stdin", 0, valued::input},
    valued_option{"stdout", 0, valued::output},
    valued_option{"stderr", 0, valued::error},
    valued_option{"meta", 0, valued::meta},
};

enum class flag {
  allow_children,
  ignore_first_chance,
  share_net,
  share_fs,
  require_box,
  clear_env,
  quiet,
  reproduce,
  help,
  version
};

struct flag_option {
  std::string_view name;
  char short_name;
  flag what;
};

// A new flag needs an enumerator, a row here and a case in the switch of parse_command_line.
constexpr std::array flag_options{
    flag_option{"allow-children", 0, flag::allow_children},
    flag_option{"ignore-first-chance", 0, flag::ignore_first_chance},
    flag_option{"share-net", 0, flag::share_net},
    flag_option{"share-fs", 0, flag::share_fs},
    flag_option{"require-box", 0, flag::require_box},
    flag_option{"clear-env", 0, flag::clear_env},
    flag_option{"quiet", 'q', flag::quiet},
    flag_option{"reproduce", 0, flag::reproduce},
    flag_option{"help", 'h', flag::help},
    flag_option{"version", 'V', flag::version},
};

// A whole number in decimal digits alone, within 32 bits.
std::optional<std::uint32_t> parse_count(std::string_view text) {
  // Ten digits are enough for 4294967295, and the largest ten-digit number fits easily in 64 bits,
  // so the loop cannot overflow. Longer text is refused even when it is only padded with zeros.
  if (text.empty() || text.size() > 10) return std::nullopt;
  std::uint64_t value = 0;
  for (const char c : text) {
    if (!is_digit(c)) return std::nullopt;
    value = value * 10 + static_cast<unsigned>(c - '0');
  }
  if (value > largest_u32) return std::nullopt;
  return static_cast<std::uint32_t>(value);
}

// The kind is left at its default, error, so setting the message is enough. The settings are fresh
// defaults, not the ones parsed before the error.
parsed_command_line failure(std::string message) {
  parsed_command_line parsed;
  parsed.message = std::move(message);
  return parsed;
}

// Stores the value of one option; an error message when it is not one.
std::string take_value(options& settings, const valued_option& option, std::string_view value) {
  // Messages use the long name even when the user typed the short form.
  const std::string named = "--" + std::string(option.name);
  const auto positive_duration = [&](std::uint32_t& into) -> std::string {
    const auto parsed = parse_duration_ms(value);
    if (!parsed) {
      return named + ": '" + std::string(value) +
             "' is not a duration (a number with ms, s or m: 500ms, 1.5s, 2m)";
    }
    // Zero in these fields stands for "no limit", so accepting "0s" would silently switch the
    // limit off. The field is written only after both checks pass.
    if (*parsed == 0) return named + ": the limit must be more than 0";
    into = *parsed;
    return {};
  };
  // Copies the name without touching the file; an empty one comes from "--stdin=", for example.
  const auto path = [&](std::optional<std::string>& into) -> std::string {
    if (value.empty()) return named + ": the file name is empty";
    into = std::string(value);
    return {};
  };
  switch (option.what) {
    case valued::time:
      return positive_duration(settings.time_limit);
    case valued::wall:
      return positive_duration(settings.wall_limit);
    case valued::idleness:
      return positive_duration(settings.idleness_limit);
    case valued::memory: {
      // The field has 32 bits, so "4G" (4294967296) is one byte too many and is refused, while
      // "4095M" (4293918720) fits.
      const auto parsed = parse_size_bytes(value, largest_u32);
      if (!parsed) {
        return named + ": '" + std::string(value) +
               "' is not a size of at most 4294967295 bytes (bytes, or a number with K, M or G)";
      }
      if (*parsed == 0) return named + ": the limit must be more than 0";
      settings.memory_limit = static_cast<std::uint32_t>(*parsed);
      return {};
    }
    case valued::output_limit: {
      // One byte is kept above the limit (see run.cpp), so the largest limit
      // is one less than the largest file size.
      const auto parsed = parse_size_bytes(value, std::numeric_limits<std::int64_t>::max() - 1);
      if (!parsed) {
        return named + ": '" + std::string(value) +
               "' is not a size (bytes, or a number with K, M or G)";
      }
      // Zero is accepted here, unlike for the other limits: the optional tells "no limit given"
      // from "a limit of 0 bytes".
      settings.output_limit = *parsed;
      return {};
    }
    case valued::processes: {
      const auto parsed = parse_count(value);
      // The count includes the program itself, so 0 would leave no room even for that.
      if (!parsed || *parsed == 0) {
        return named + ": '" + std::string(value) + "' is not a count of 1 to 4294967295";
      }
      settings.process_limit = *parsed;
      return {};
    }
    case valued::stack: {
      // Must come before the size parser, which would refuse the word. The stored marker is 2^64 -
      // 1, above the bound of 2^63 - 1 used below, so no typed size can be mistaken for it.
      if (value == "unlimited") {
        settings.stack = unlimited_stack;
        return {};
      }
      const auto parsed = parse_size_bytes(value, std::numeric_limits<std::int64_t>::max());
      if (!parsed) {
        return named + ": '" + std::string(value) +
               "' is not a size (bytes, or a number with K, M or G) or 'unlimited'";
      }
      if (*parsed == 0) return named + ": the limit must be more than 0";
      settings.stack = *parsed;
      return {};
    }
    case valued::env:
      // Refuses text with no name before the '=', such as "=x"; "A=" passes, as a variable with an
      // empty value.
      if (value.empty() || value.front() == '=') {
        return named + ": '" + std::string(value) + "' names no variable (NAME=VALUE or NAME)";
      }
      // Entries are appended as given, repeated names included, so their order is kept for whoever
      // builds the environment.
      settings.env.emplace_back(value);
      return {};
    case valued::dir: {
      auto shown = verdict::parse_shown_path(value);
      if (!shown) return named + ": '" + std::string(value) + "' names no path (PATH or PATH:rw)";
      settings.box.paths.push_back(std::move(*shown));
      return {};
    }
    case valued::input:
      return path(settings.input);
    case valued::output:
      return path(settings.output);
    case valued::error:
      return path(settings.error);
    case valued::meta:
      return path(settings.meta);
  }
  // Every enumerator returns inside the switch; this covers the path after it that the language
  // still allows.
  return {};
}

}  // namespace

// The bound passed to parse_scaled makes the narrowing cast lossless. "1.5s" gives 1500.
std::optional<std::uint32_t> parse_duration_ms(std::string_view text) {
  const auto parsed = parse_scaled(text, time_units, largest_u32);
  if (!parsed) return std::nullopt;
  return static_cast<std::uint32_t>(*parsed);
}

std::optional<std::uint64_t> parse_size_bytes(std::string_view text, std::uint64_t largest) {
  return parse_scaled(text, size_units, largest);
}

// `arguments` must start at the first option: solo's own name in front would not begin with '-'
// and would be taken as the program to run.
parsed_command_line parse_command_line(const std::vector<std::string_view>& arguments) {
  parsed_command_line parsed;
  options& settings = parsed.settings;
  // Holds long names, so "-t 1s --time=2s" counts as a repetition.
  std::vector<std::string_view> seen;
  const auto first_time = [&](std::string_view name) {
    for (const std::string_view earlier : seen) {
      if (earlier == name) return false;
    }
    seen.push_back(name);
    return true;
  };

  // Declared outside the loop because its final value marks where the command starts.
  std::size_t at = 0;
  for (; at < arguments.size(); ++at) {
    const std::string_view argument = arguments[at];
    // Stepping past "--" lets a program whose name begins with '-' be run.
    if (argument == "--") {
      ++at;
      break;
    }
    // Stopping at the first argument that is no option leaves the program's own options alone: in
    // "solo -t 1s prog -q" the "-q" belongs to prog. An empty argument stops the walk too.
    if (argument.size() < 2 || argument[0] != '-') break;  // the program ("-" alone too)

    std::string_view name;
    std::optional<std::string_view> attached;  // "--name=value" or "-tvalue"
    if (argument.starts_with("--")) {
      name = argument.substr(2);
      // Splits at the first '=' only, so "--env=A=B" gives the name "env" and the value "A=B".
      // "--stdin=" attaches an empty value, which is not the same as having none.
      if (const std::size_t equals = name.find('='); equals != std::string_view::npos) {
        attached = name.substr(equals + 1);
        name = name.substr(0, equals);
      }
    } else {
      name = argument.substr(1, 1);
      // Everything after the letter is its value: "-t1s" gives "1s". Flags therefore cannot be
      // bundled: "-qh" is "-q" with the value "h" and is refused.
      if (argument.size() > 2) attached = argument.substr(2);
    }
    const bool short_form = !argument.starts_with("--");
    const auto matches = [&](std::string_view long_name, char short_name) {
      // The test against 0 keeps options without a short form out of the comparison. Reading
      // name[0] is valid because a short argument has at least two characters here.
      return short_form ? short_name != 0 && name[0] == short_name : name == long_name;
    };

    const valued_option* valued_found = nullptr;
    for (const valued_option& option : valued_options) {
      if (matches(option.name, option.short_name)) valued_found = &option;
    }
    const flag_option* flag_found = nullptr;
    for (const flag_option& option : flag_options) {
      if (matches(option.name, option.short_name)) flag_found = &option;
    }
    if (valued_found == nullptr && flag_found == nullptr) {
      return failure("unknown option '" + std::string(argument) + "'");
    }
    const std::string_view long_name = valued_found ? valued_found->name : flag_found->name;
    // Only these two collect several values; any other option, flags included, may appear once.
    const bool repeatable = long_name == "env" || long_name == "dir";
    if (!repeatable && !first_time(long_name)) {
      return failure("--" + std::string(long_name) + " is given more than once");
    }

    if (flag_found != nullptr) {
      if (attached) return failure("--" + std::string(long_name) + " takes no value");
      switch (flag_found->what) {
        case flag::allow_children:
          settings.allow_children = true;
          break;
        case flag::ignore_first_chance:
          settings.ignore_first_chance = true;
          break;
        case flag::share_net:
          settings.share_net = true;
          break;
        case flag::share_fs:
          settings.box.share_files = true;
          break;
        case flag::require_box:
          settings.box.require_box = true;
          break;
        case flag::clear_env:
          settings.clear_env = true;
          break;
        case flag::quiet:
          settings.quiet = true;
          break;
        case flag::reproduce:
          settings.reproduce = true;
          break;
        case flag::help:
          // Returns at once, so nothing after the option is checked: "--help --bogus" shows the
          // help, while "--bogus --help" is an error.
          parsed.what = parsed_command_line::kind::help;
          return parsed;
        case flag::version:
          parsed.what = parsed_command_line::kind::version;
          return parsed;
      }
      continue;
    }

    std::string_view value;
    if (attached) {
      value = *attached;
    } else if (at + 1 < arguments.size()) {
      // The next argument is taken whatever it looks like: "--time --wall" tries "--wall" as a
      // duration and fails, and "--stdin --" names a file "--". Advancing `at` keeps the value
      // from being read as an option.
      value = arguments[++at];
    } else {
      return failure("--" + std::string(long_name) + " needs a value");
    }
    if (std::string message = take_value(settings, *valued_found, value); !message.empty()) {
      return failure(std::move(message));
    }
  }

  // Checked after the loop so that the order of the two options does not matter.
  if (settings.box.share_files && !settings.box.paths.empty()) {
    return failure("--dir cannot be given with --share-fs, which shows the whole file system");
  }
  // Also reached when "--" is the last argument.
  if (at == arguments.size()) return failure("no program to run");
  settings.command.assign(arguments.begin() + static_cast<std::ptrdiff_t>(at), arguments.end());
  parsed.what = parsed_command_line::kind::run;
  return parsed;
}

// The view refers to a string literal, so it stays valid for the whole process. The text repeats
// bounds and unit names that the parsers enforce, so change both together.
std::string_view usage_text() {
  return R"(Usage: solo [options] [--] <program> [<argument>...]
Runs one program under limits, reports what happened and ends with its exit
code (or a fixed code for a limit, a crash or a failure).

Limits (times take ms, s or m: 500ms, 1.5s, 2m; sizes take K, M or G, binary):
  -t, --time=T           CPU-time limit
  -w, --wall=T           wall-clock limit
  -m, --memory=M         peak-memory limit (at most 4294967295 bytes)
      --idleness=T       idleness limit: less than 5% of processor time for T
      --output-limit=M   the most the program may write into any one file
      --stack=M          the program's stack limit, or 'unlimited' (default:
                         solo's own, raised to the memory limit if that is more)
      --processes=N      allow further processes, at most N at a time (the
                         program included)

Files (inherited unless given; output files are created or emptied, 0644):
      --stdin=FILE       standard input
      --stdout=FILE      standard output
      --stderr=FILE      standard error (the same file as --stdout is shared)
      --meta=FILE        the result as "key: value" lines

The box (the program sees the system read-only, its working directory
read-write, itself and the absolute paths among its arguments read-only, and
nothing else of the host):
      --dir=PATH[:rw]    show it this file or folder too, read-only (with :rw
                         read-write); repeatable
      --share-fs         show it the whole file system as solo sees it (not
                         with --dir)
      --require-box      where no box can be made, fail (internal-error)
                         instead of running the program without one

Behaviour:
      --allow-children   let the program start further processes
      --clear-env        start the program's environment empty (default:
                         solo's own)
      --env=NAME=VALUE   set a variable of the program's environment;
      --env=NAME         pass solo's own (both repeatable)
      --ignore-first-chance
                         a fault that the program handles itself is no crash
      --share-net        keep the network (no network namespace of its own)
  -q, --quiet            no report on standard error
      --reproduce        end the way the program ended: spin on a time limit,
                         allocate on a memory limit, sleep on a wall or
                         idleness limit, die of the signal of a crash
  -h, --help             this text
  -V, --version          the version

Exit status: the program's exit code after a normal end; 121 time limit,
122 wall-clock limit, 123 memory limit, 124 idleness limit, 125 output limit,
126 forbidden further process, 127 the program could not be started, 120 the
run could not be made (an internal error), 128 plus the signal after a crash;
2 for a bad command line. SIGTERM, SIGINT, SIGHUP or SIGQUIT to solo end the
program, write the meta file and the report, then end solo by that signal.
)";
}

}  // namespace solo
