#include "solo/fate.h"

#include <csignal>
#include <cstring>

#include "verdict/report.h"

namespace solo {

namespace {

bool is_child_process_text(const char* text) {
  return text != nullptr && std::strcmp(text, INVOKE_CHILD_PROCESS_TEXT) == 0;
}

}  // namespace

fate classify(const invoke_result& result, const observations& seen) {
  switch (result.outcome) {
    case INVOKE_OK:
      if (seen.interrupted && result.terminated != 0) return fate::interrupted;
      // solo's own stop comes first: the program it ended has exit code 0.
      if (seen.stopped_at_wall && result.terminated != 0) return fate::wall_limit;
      if (seen.output_exceeded) return fate::output_limit;
      // Ended by itself between two polls, but later than the limit.
      if (seen.wall_limit != 0 && result.wall_time > seen.wall_limit) return fate::wall_limit;
      return result.exit_code == 0 ? fate::ok : fate::nonzero;
    case INVOKE_TIME_LIMIT:
      return fate::time_limit;
    case INVOKE_MEMORY_LIMIT:
      return fate::memory_limit;
    case INVOKE_IDLENESS_LIMIT:
      return fate::idleness_limit;
    case INVOKE_CRASH:
      if (seen.output_limit_given && result.exception_code == INVOKE_SIGNAL_CODE(SIGXFSZ)) {
        return fate::output_limit;
      }
      return fate::crash;
    case INVOKE_SECURITY_VIOLATION:
      if (is_child_process_text(result.text)) return fate::child_process;
      return result.start_refused != 0 ? fate::failed : fate::internal_error;
    default:
      return fate::internal_error;
  }
}

std::string_view verdict_word(fate what) {
  switch (what) {
    case fate::ok:
      return "ok";
    case fate::nonzero:
      return "nonzero";
    case fate::time_limit:
      return "time-limit";
    case fate::wall_limit:
      return "wall-limit";
    case fate::memory_limit:
      return "memory-limit";
    case fate::idleness_limit:
      return "idleness-limit";
    case fate::output_limit:
      return "output-limit";
    case fate::crash:
      return "crash";
    case fate::child_process:
      return "child-process";
    case fate::failed:
      return "failed";
    case fate::internal_error:
      return "internal-error";
    case fate::interrupted:
      return "interrupted";
  }
  return "internal-error";
}

int crash_signal(fate what, const invoke_result& result) {
  // Only a death carries a signal: an output limit found by a file's length,
  // after a fault that the program handled, must not name that fault.
  if (what != fate::crash && what != fate::output_limit) return 0;
  if (result.outcome != INVOKE_CRASH) return 0;
  return invoke_signal_of_exception(result.exception_code);
}

std::string signal_name(int signal) {
  const char* name = invoke_exception_name(INVOKE_SIGNAL_CODE(signal));
  return name != nullptr ? name : std::string();
}

int exit_status(fate what, const invoke_result& result, int interrupting_signal) {
  switch (what) {
    case fate::ok:
    case fate::nonzero:
      return static_cast<int>(result.exit_code & 0xFF);
    case fate::time_limit:
      return 121;
    case fate::wall_limit:
      return 122;
    case fate::memory_limit:
      return 123;
    case fate::idleness_limit:
      return 124;
    case fate::output_limit:
      return 125;
    case fate::child_process:
      return 126;
    case fate::failed:
      return 127;
    case fate::internal_error:
      return internal_error_exit_status;
    case fate::interrupted:
      return 128 + interrupting_signal;
    case fate::crash:
      return 128 + crash_signal(what, result);
  }
  return internal_error_exit_status;
}

std::string meta_value(std::string_view text) {
  std::string value;
  value.reserve(text.size());
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (c == '\\') {
      value += "\\\\";
    } else if (c == '\n') {
      value += "\\n";
    } else if (c == '\r') {
      value += "\\r";
    } else if (c == '\t') {
      value += "\\t";
    } else if (byte < 0x20 || byte == 0x7f) {
      constexpr std::string_view digits = "0123456789abcdef";
      value += "\\x";
      value += digits[byte >> 4];
      value += digits[byte & 0xF];
    } else {
      value += c;
    }
  }
  return value;
}

std::string meta_text(fate what, const invoke_result& result) {
  std::string text;
  const auto line = [&](std::string_view key, const std::string& value) {
    text.append(key).append(": ").append(value).append("\n");
  };
  line("verdict", std::string(verdict_word(what)));
  if (what == fate::ok || what == fate::nonzero)
    line("exit-code", std::to_string(result.exit_code));
  if (what == fate::crash || what == fate::output_limit) {
    if (const int signal = crash_signal(what, result); signal != 0) {
      line("signal", std::to_string(signal));
      line("signal-name", signal_name(signal));
    }
    if (result.outcome == INVOKE_CRASH) {
      line("exception", meta_value(verdict::exception_description(result.exception_code)));
      line("exception-code", "0x" + verdict::hexadecimal_text(result.exception_code));
    }
  }
  line("cpu-ms", std::to_string(result.cpu_time));
  line("user-ms", std::to_string(result.user_time));
  line("system-ms", std::to_string(result.system_time));
  line("wall-ms", std::to_string(result.wall_time));
  line("peak-bytes", std::to_string(result.peak_memory));
  if (result.text != nullptr) line("text", meta_value(result.text));
  return text;
}

}  // namespace solo
