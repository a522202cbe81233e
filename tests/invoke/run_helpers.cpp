#include "run_helpers.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace invoke_test {

invoke_params no_limits() {
  invoke_params params{};
  params.required_utilization = 0;
  return params;
}

invoke_result untouched_result() {
  invoke_result result{};
  result.terminated = 0x5A;
  result.outcome = 12345;
  result.exit_code = 0xDEADBEEF;
  result.exception_code = 0xDEADBEEF;
  result.cpu_time = 0xDEADBEEF;
  result.wall_time = 0xDEADBEEF;
  result.peak_memory = 0xDEADBEEF;
  result.text = reinterpret_cast<char*>(0x1);
  return result;
}

bool is_static_child_text(const char* text) {
  return text != nullptr && std::strcmp(text, INVOKE_CHILD_PROCESS_TEXT) == 0;
}

run_record run(const std::string& command_line, const invoke_params& params,
               invoke_callback callback, const char* directory) {
  run_record record;
  record.result = untouched_result();
  invoke(command_line.c_str(), directory, &params, &record.result, callback);
  record.error = errno;
  char* text = record.result.text;
  if (text != nullptr) {
    record.has_text = true;
    record.text = text;
    if (!is_static_child_text(text)) std::free(text);
    record.result.text = nullptr;
  }
  return record;
}

}  // namespace invoke_test
