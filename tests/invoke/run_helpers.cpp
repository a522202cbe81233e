/*
 * Builds parameters for test runs and carries each run through to a record the test can keep.
 * `run` hands invoke to `run_through`, which prefills the result, makes the call, then moves the
 * text into a string so that no test has to free it. The other functions prepare what a run needs:
 * a shown folder, a compiled class, a file out of the page cache.
 */
#include "run_helpers.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <system_error>

#include "scratch_directory.h"

namespace invoke_test {

invoke_params no_limits() {
  invoke_params params{};
  params.required_utilization = 0;
  return params;
}

invoke_params with_fixtures_shown(invoke_params params) {
  // The returned parameters only point at the array, and the array at the string, so both are
  // static to outlive this call.
  static const std::string folder = support::fixture_directory();
  static const invoke_path shown[] = {{folder.c_str(), 0}};
  params.flags |= INVOKE_PATHS;
  params.paths = shown;
  params.path_count = 1;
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
  // Not null, so a text set to null differs from one left alone; `run_through` reads any non-null
  // text, so `entry` must set this field.
  result.text = reinterpret_cast<char*>(0x1);
  return result;
}

bool is_static_child_text(const char* text) {
  return text != nullptr && std::strcmp(text, INVOKE_CHILD_PROCESS_TEXT) == 0;
}

run_record run(const std::string& command_line, const invoke_params& params,
               invoke_callback callback, const char* directory) {
  return run_through(invoke, command_line, params, callback, directory);
}

run_record run_through(const invoke_function& entry, const std::string& command_line,
                       const invoke_params& params, invoke_callback callback,
                       const char* directory) {
  run_record record;
  record.result = untouched_result();
  entry(command_line.c_str(), directory, &params, &record.result, callback);
  // Taken before the copy and the free below, which could change errno.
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

std::string java_hello() {
  // Worked out on the first call only; a failure is kept too, so later calls return the same empty
  // string without compiling again.
  static const std::string command = [] {
    if (access("/usr/bin/java", X_OK) != 0 || access("/usr/bin/javac", X_OK) != 0) {
      return std::string();
    }
    // The class stays until the process ends.
    static const support::scratch_directory folder("invoke-java");
    const std::string source = folder.write(
        "Hello.java",
        "public class Hello { public static void main(String[] a) throws Exception {"
        " Thread t = new Thread(() -> System.out.println(\"Hello\")); t.start(); t.join(); } "
        "}\n");
    const std::string compile = "/usr/bin/javac -d " + folder.path().string() + " " + source;
    if (std::system(compile.c_str()) != 0) return std::string();
    return "/usr/bin/java -cp " + folder.path().string() + " Hello";
  }();
  return command;
}

void write_uncached_file(const std::string& path, std::uint32_t mib) {
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) throw std::system_error(errno, std::generic_category(), path);
  const std::string chunk(1024 * 1024, 'x');
  bool written = true;
  for (std::uint32_t i = 0; i < mib && written; ++i) {
    written = write(fd, chunk.data(), chunk.size()) == static_cast<ssize_t>(chunk.size());
  }
  // Synced first, since POSIX_FADV_DONTNEED leaves dirty pages in the cache; length 0 means up to
  // the file's end.
  written = written && fdatasync(fd) == 0 && posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED) == 0;
  close(fd);
  if (!written) throw std::runtime_error("cannot write " + path);
}

}  // namespace invoke_test
