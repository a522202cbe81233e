#pragma once

#include <string>

namespace support {

// What shows that the processor is emulated (qemu's TCG, which translates every
// instruction in software): empty on a processor that runs the code itself,
// also under a hypervisor. An emulated processor runs many times slower and
// does not raise every fault that hardware raises (a float division by zero
// with the exception unmasked, a misaligned access with alignment checking
// on); a test that needs either says so when it skips, starting with
// "emulated processor", so that a run can tell such skips apart.
std::string emulated_processor();

}  // namespace support
