#include "processor.h"

#include <fstream>

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>

#include <cstring>
#endif

namespace support {

std::string emulated_processor() {
#if defined(__x86_64__) || defined(__i386__)
  // A hypervisor says who it is in CPUID leaf 0x40000000 (when leaf 1 has the
  // hypervisor bit): qemu's TCG as "TCGTCGTCGTCG", KVM as "KVMKVMKVM".
  unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
  if (__get_cpuid(1, &eax, &ebx, &ecx, &edx) != 0 && (ecx & (1u << 31)) != 0) {
    __cpuid(0x40000000, eax, ebx, ecx, edx);
    char signature[13] = {};
    std::memcpy(signature, &ebx, 4);
    std::memcpy(signature + 4, &ecx, 4);
    std::memcpy(signature + 8, &edx, 4);
    if (std::string(signature) == "TCGTCGTCGTCG") {
      return "qemu TCG, hypervisor signature " + std::string(signature);
    }
  }
#endif
  // The model name that qemu gives its emulated processors ("QEMU TCG CPU").
  std::ifstream cpuinfo("/proc/cpuinfo");
  for (std::string line; std::getline(cpuinfo, line);) {
    if (line.rfind("model name", 0) == 0 && line.find("QEMU TCG") != std::string::npos) {
      return line.substr(line.find(':') + 2);
    }
  }
  return "";
}

}  // namespace support
