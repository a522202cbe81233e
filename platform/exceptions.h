#pragma once

// Signals as exceptions. A program that faults gets a signal; the supervisor
// and the reports speak of exception codes, the codes of the matching
// processor exceptions where there is one (0xC0000005 access violation, ...)
// and a code of their own range for signals that have none. This file holds
// the codes, their names and the one table between signals and codes, both
// ways.

#include <csignal>
#include <cstdint>
#include <string>
#include <string_view>

namespace platform {

namespace exception_code {
inline constexpr std::uint32_t segment_notification = 0x40000005;
inline constexpr std::uint32_t datatype_misalignment = 0x80000002;
inline constexpr std::uint32_t breakpoint = 0x80000003;
inline constexpr std::uint32_t single_step = 0x80000004;
inline constexpr std::uint32_t access_violation = 0xC0000005;
inline constexpr std::uint32_t in_page_error = 0xC0000006;
inline constexpr std::uint32_t invalid_handle = 0xC0000008;
inline constexpr std::uint32_t illegal_instruction = 0xC000001D;
inline constexpr std::uint32_t noncontinuable_exception = 0xC0000025;
inline constexpr std::uint32_t invalid_disposition = 0xC0000026;
inline constexpr std::uint32_t array_bounds_exceeded = 0xC000008C;
inline constexpr std::uint32_t float_denormal_operand = 0xC000008D;
inline constexpr std::uint32_t float_divide_by_zero = 0xC000008E;
inline constexpr std::uint32_t float_inexact_result = 0xC000008F;
inline constexpr std::uint32_t float_invalid_operation = 0xC0000090;
inline constexpr std::uint32_t float_overflow = 0xC0000091;
inline constexpr std::uint32_t float_stack_check = 0xC0000092;
inline constexpr std::uint32_t float_underflow = 0xC0000093;
inline constexpr std::uint32_t integer_divide_by_zero = 0xC0000094;
inline constexpr std::uint32_t integer_overflow = 0xC0000095;
inline constexpr std::uint32_t privileged_instruction = 0xC0000096;
inline constexpr std::uint32_t stack_overflow = 0xC00000FD;

// Signals with no exception of their own get signal_base + the signal number;
// signal_limit is the end of that range (exclusive). The engine's public
// header gives callers the same range (INVOKE_SIGNAL_CODE_BASE), and the
// engine checks at compile time that the two agree.
inline constexpr std::uint32_t signal_base = 0xE0510000;
inline constexpr std::uint32_t signal_limit = 0xE0510080;
}  // namespace exception_code

// The name of an exception code as reports print it ("EXCEPTION_ACCESS_VIOLATION");
// empty for a code without one: a signal's code (see signal_exception_name),
// the dismissed notifications, an unknown code.
std::string_view exception_name(std::uint32_t code);

// What is known about a signal when it is about to be delivered.
struct signal_facts {
  int signal = 0;
  int code = 0;  // si_code: > 0 when the kernel raised it, <= 0 when a process sent it
  std::uintptr_t fault_address = 0;  // si_addr, for SIGSEGV/SIGBUS/SIGILL/SIGFPE
  std::uintptr_t stack_pointer = 0;  // of the thread that got the signal
  bool address_accessible = false;   // the fault address lies in a readable or writable mapping
};

// True for the signals that are exceptions already at their delivery (first
// chance): the synchronous fault signals and SIGABRT. Others are passed on
// and become an exception only when they kill the program.
bool is_exception_signal(int signal);

// A fault at an inaccessible address from 64 KiB below the stack pointer to
// 1 MiB above it is a stack overflow: the thread ran into its guard page or
// the gap below its stack (a call faults just below the stack pointer, a
// store into a large new frame above it).
bool is_stack_overflow(const signal_facts& facts);

// The exception code of a signal with what is known about it. The SIGTRAP
// of a single step is 0x80000004, every other SIGTRAP a breakpoint.
// Fault signals sent by a process (kill, raise) and signals with no
// exception of their own get the code of the signal's range.
std::uint32_t exception_of_signal(const signal_facts& facts);

// The signal that reproduces an exception code; 0 for a code of no signal.
int signal_of_exception(std::uint32_t code);

// "SIGABRT" for the code of SIGABRT, "SIGRTMIN+3" for a real-time
// signal; empty for codes outside the signal range.
std::string signal_exception_name(std::uint32_t code);

// Ends the calling process through the signal of `code`: resets its action to
// the default (a sanitizer's own handler included), unblocks it and raises it.
// Returns when that signal does not kill (a stop or an ignored-by-default
// signal, or a code of no signal).
void raise_exception(std::uint32_t code);

}  // namespace platform
