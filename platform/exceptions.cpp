#include "platform/exceptions.h"

#include <array>
#include <csignal>
#include <cstring>

namespace platform {
namespace {

struct named_exception {
  std::uint32_t code;
  std::string_view name;
};

constexpr std::array<named_exception, 20> exception_names{{
    {exception_code::access_violation, "EXCEPTION_ACCESS_VIOLATION"},
    {exception_code::array_bounds_exceeded, "EXCEPTION_ARRAY_BOUNDS_EXCEEDED"},
    {exception_code::breakpoint, "EXCEPTION_BREAKPOINT"},
    {exception_code::datatype_misalignment, "EXCEPTION_DATATYPE_MISALIGNMENT"},
    {exception_code::float_denormal_operand, "EXCEPTION_FLT_DENORMAL_OPERAND"},
    {exception_code::float_divide_by_zero, "EXCEPTION_FLT_DIVIDE_BY_ZERO"},
    {exception_code::float_inexact_result, "EXCEPTION_FLT_INEXACT_RESULT"},
    {exception_code::float_invalid_operation, "EXCEPTION_FLT_INVALID_OPERATION"},
    {exception_code::float_overflow, "EXCEPTION_FLT_OVERFLOW"},
    {exception_code::float_stack_check, "EXCEPTION_FLT_STACK_CHECK"},
    {exception_code::float_underflow, "EXCEPTION_FLT_UNDERFLOW"},
    {exception_code::illegal_instruction, "EXCEPTION_ILLEGAL_INSTRUCTION"},
    {exception_code::in_page_error, "EXCEPTION_IN_PAGE_ERROR"},
    {exception_code::integer_divide_by_zero, "EXCEPTION_INT_DIVIDE_BY_ZERO"},
    {exception_code::integer_overflow, "EXCEPTION_INT_OVERFLOW"},
    {exception_code::invalid_disposition, "EXCEPTION_INVALID_DISPOSITION"},
    {exception_code::noncontinuable_exception, "EXCEPTION_NONCONTINUABLE_EXCEPTION"},
    {exception_code::privileged_instruction, "EXCEPTION_PRIV_INSTRUCTION"},
    {exception_code::single_step, "EXCEPTION_SINGLE_STEP"},
    {exception_code::stack_overflow, "EXCEPTION_STACK_OVERFLOW"},
}};

constexpr std::uint32_t code_of_signal(int signal) {
  return exception_code::signal_base + static_cast<std::uint32_t>(signal);
}

constexpr bool is_signal_code(std::uint32_t code) {
  return code >= exception_code::signal_base && code < exception_code::signal_limit;
}

constexpr int signal_of_code(std::uint32_t code) {
  return static_cast<int>(code - exception_code::signal_base);
}

// Which si_code values an entry matches.
enum class codes {
  exact,        // si_code == the entry's si_code
  from_kernel,  // any si_code > 0: raised by the kernel, not sent by a process
  any,          // any si_code at all
  stack_fault,  // a SIGSEGV that is_stack_overflow() recognises
  never,        // only read backwards, from the code to its signal
};

struct signal_mapping {
  int signal;
  codes match;
  int si_code;
  std::uint32_t exception;
};

// The first matching entry wins, so the exact si_code entries of a signal come
// before its catch-all. Signals and si_codes that match no entry get the code
// of the signal's range. Reading it backwards, the first entry with a
// code gives that code's signal.
constexpr signal_mapping mappings[] = {
    {SIGSEGV, codes::stack_fault, 0, exception_code::stack_overflow},
    {SIGSEGV, codes::from_kernel, 0, exception_code::access_violation},
    {SIGBUS, codes::exact, BUS_ADRALN, exception_code::datatype_misalignment},
    {SIGBUS, codes::from_kernel, 0, exception_code::in_page_error},
    {SIGILL, codes::exact, ILL_PRVOPC, exception_code::privileged_instruction},
    {SIGILL, codes::exact, ILL_PRVREG, exception_code::privileged_instruction},
    {SIGILL, codes::from_kernel, 0, exception_code::illegal_instruction},
    // x86-64 raises FPE_INTDIV for INT_MIN / -1 as well as for x / 0.
    {SIGFPE, codes::exact, FPE_INTDIV, exception_code::integer_divide_by_zero},
    {SIGFPE, codes::exact, FPE_INTOVF, exception_code::integer_overflow},
    {SIGFPE, codes::exact, FPE_FLTDIV, exception_code::float_divide_by_zero},
    {SIGFPE, codes::exact, FPE_FLTOVF, exception_code::float_overflow},
    {SIGFPE, codes::exact, FPE_FLTUND, exception_code::float_underflow},
    {SIGFPE, codes::exact, FPE_FLTRES, exception_code::float_inexact_result},
    {SIGFPE, codes::exact, FPE_FLTINV, exception_code::float_invalid_operation},
    {SIGFPE, codes::exact, FPE_FLTSUB, exception_code::array_bounds_exceeded},
    // The kernel has no si_code for these two.
    {SIGFPE, codes::never, 0, exception_code::float_denormal_operand},
    {SIGFPE, codes::never, 0, exception_code::float_stack_check},
    // A raise(SIGTRAP) is a program's way to break into its debugger.
    {SIGTRAP, codes::exact, TRAP_TRACE, exception_code::single_step},
    {SIGTRAP, codes::any, 0, exception_code::breakpoint},
};

bool matches(const signal_mapping& mapping, const signal_facts& facts) {
  if (mapping.signal != facts.signal) return false;
  switch (mapping.match) {
    case codes::exact:
      return facts.code == mapping.si_code;
    case codes::from_kernel:
      return facts.code > 0;
    case codes::any:
      return true;
    case codes::stack_fault:
      return facts.code > 0 && is_stack_overflow(facts);
    case codes::never:
      return false;
  }
  return false;
}

constexpr std::uintptr_t below_stack_pointer = 64 * 1024;
constexpr std::uintptr_t above_stack_pointer = 1024 * 1024;

}  // namespace

std::string_view exception_name(std::uint32_t code) {
  for (const named_exception& known : exception_names) {
    if (known.code == code) return known.name;
  }
  return {};
}

bool is_exception_signal(int signal) {
  switch (signal) {
    case SIGSEGV:
    case SIGBUS:
    case SIGFPE:
    case SIGILL:
    case SIGTRAP:
    case SIGSYS:
    case SIGABRT:
      return true;
    default:
      return false;
  }
}

bool is_stack_overflow(const signal_facts& facts) {
  if (facts.signal != SIGSEGV || facts.address_accessible) return false;
  const std::uintptr_t sp = facts.stack_pointer;
  const std::uintptr_t low = sp > below_stack_pointer ? sp - below_stack_pointer : 0;
  const std::uintptr_t high =
      sp < UINTPTR_MAX - above_stack_pointer ? sp + above_stack_pointer : UINTPTR_MAX;
  return facts.fault_address >= low && facts.fault_address < high;
}

std::uint32_t exception_of_signal(const signal_facts& facts) {
  for (const signal_mapping& mapping : mappings) {
    if (matches(mapping, facts)) return mapping.exception;
  }
  return code_of_signal(facts.signal);
}

int signal_of_exception(std::uint32_t code) {
  for (const signal_mapping& mapping : mappings) {
    if (mapping.exception == code) return mapping.signal;
  }
  if (is_signal_code(code)) {
    const int signal = signal_of_code(code);
    if (signal >= 1 && signal < NSIG) return signal;
  }
  return 0;
}

std::string signal_exception_name(std::uint32_t code) {
  if (!is_signal_code(code)) return {};
  const int signal = signal_of_code(code);
  if (const char* abbreviation = sigabbrev_np(signal)) return std::string("SIG") + abbreviation;
  if (signal >= SIGRTMIN && signal <= SIGRTMAX) {
    const int from_min = signal - SIGRTMIN;
    const int to_max = SIGRTMAX - signal;
    return from_min <= to_max
               ? (from_min == 0 ? "SIGRTMIN" : "SIGRTMIN+" + std::to_string(from_min))
               : (to_max == 0 ? "SIGRTMAX" : "SIGRTMAX-" + std::to_string(to_max));
  }
  return "SIG" + std::to_string(signal);
}

void raise_exception(std::uint32_t code) {
  const int signal = signal_of_exception(code);
  if (signal == 0) return;
  struct sigaction action {};
  action.sa_handler = SIG_DFL;
  sigemptyset(&action.sa_mask);
  sigaction(signal, &action, nullptr);
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, signal);
  pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
  // raise() sends to the calling thread, so the signal is taken before it returns.
  raise(signal);
}

}  // namespace platform
