#pragma once

#include <unistd.h>

#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

// The environment of this process with the zero_write library preloaded: a program
// started with it gets 0 from every write to a descriptor above standard error. Make
// the strings first, then hand execve their pointers (see environment_pointers).
inline std::vector<std::string> zero_write_environment() {
  std::vector<std::string> environment{"LD_PRELOAD=" ZERO_WRITE_LIBRARY};
  // The address sanitizer's runtime insists on being loaded first; here it cannot be.
  const char* asan_options = std::getenv("ASAN_OPTIONS");
  environment.push_back(std::string("ASAN_OPTIONS=") + (asan_options ? asan_options : "") +
                        ":verify_asan_link_order=0");
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const std::string_view text = *entry;
    if (!text.starts_with("LD_PRELOAD=") && !text.starts_with("ASAN_OPTIONS=")) {
      environment.emplace_back(text);
    }
  }
  return environment;
}

// The null-terminated array of pointers that execve takes, into `environment`.
inline std::vector<char*> environment_pointers(std::vector<std::string>& environment) {
  std::vector<char*> pointers;
  for (std::string& entry : environment) pointers.push_back(entry.data());
  pointers.push_back(nullptr);
  return pointers;
}
