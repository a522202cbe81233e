#include "run_time_error.h"

#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdint>
#include <cstdlib>

#include "text_output.h"

// The first byte of this executable's image, placed by the linker.
extern "C" const char __executable_start[];

namespace roster {
namespace {

TextOutput* bound_output = nullptr;

// The address as an offset into the executable's image: stable from run to run despite address
// randomisation, and what `addr2line -e roster` takes to name the source line.
std::uint32_t image_offset(const void* where) {
  auto offset = reinterpret_cast<std::uintptr_t>(where) -
                reinterpret_cast<std::uintptr_t>(__executable_start);
  return static_cast<std::uint32_t>(offset);
}

}  // namespace

void bind_output_file(TextOutput* output) { bound_output = output; }

void stop_with_run_time_error(int code, const void* where) {
  if (bound_output != nullptr) bound_output->flush_before_stop();

  // Columns 15 to 17 take the code, right-aligned; columns 22 to 29 the address.
  std::array<char, 31> line{'R', 'u', 'n', 't', 'i', 'm', 'e', ' ',  'e', 'r', 'r',
                            'o', 'r', ' ', ' ', ' ', ' ', ' ', 'a',  't', ' ', '0',
                            '0', '0', '0', '0', '0', '0', '0', '\r', '\n'};
  constexpr std::size_t code_last = 16;
  constexpr std::size_t code_first = 14;
  constexpr std::size_t address_first = 21;

  auto digits = static_cast<unsigned>(code);
  for (std::size_t i = code_last + 1; i-- > code_first && digits != 0;) {
    line[i] = static_cast<char>('0' + digits % 10);
    digits /= 10;
  }
  std::uint32_t address = image_offset(where);
  for (std::size_t i = address_first + 8; i-- > address_first;) {
    line[i] = "0123456789ABCDEF"[address & 0xF];
    address >>= 4;
  }

  std::size_t written = 0;
  while (written < line.size()) {
    ssize_t result = ::write(STDOUT_FILENO, line.data() + written, line.size() - written);
    if (result < 0 && errno == EINTR) continue;
    if (result <= 0) break;
    written += static_cast<std::size_t>(result);
  }
  std::_Exit(code & 0xFF);
}

void stop_on_range_error() {
  stop_with_run_time_error(range_check_error, __builtin_return_address(0));
}

}  // namespace roster
