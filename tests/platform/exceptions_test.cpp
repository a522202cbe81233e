#include "platform/exceptions.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <ostream>

#include "invoke/invoke.h"

namespace platform {
namespace {

namespace code = exception_code;

constexpr std::uintptr_t sp = 0x7ffc'0000'0000;
constexpr int sent = SI_TKILL;

struct classification {
  const char* name;
  signal_facts facts;
  std::uint32_t expected;
};

// Names the case in test listings, instead of a dump of its bytes.
void PrintTo(const classification& c, std::ostream* out) { *out << c.name; }

class ExceptionOfSignal : public testing::TestWithParam<classification> {};

TEST_P(ExceptionOfSignal, GivesTheCodeOfTheMatchingException) {
  EXPECT_EQ(exception_of_signal(GetParam().facts), GetParam().expected);
}

// A crash is reported by the name of its code: every code a signal can get has one.
TEST_P(ExceptionOfSignal, GivesACodeWithAName) {
  const std::uint32_t code = exception_of_signal(GetParam().facts);
  EXPECT_FALSE(exception_name(code).empty() && signal_exception_name(code).empty())
      << std::hex << code;
}

INSTANTIATE_TEST_SUITE_P(
    Table, ExceptionOfSignal,
    testing::Values(
        classification{"null_write", {SIGSEGV, SEGV_MAPERR, 0, sp, false}, code::access_violation},
        classification{
            "read_only_write", {SIGSEGV, SEGV_ACCERR, sp - 8, sp, true}, code::access_violation},
        classification{
            "general_protection", {SIGSEGV, SI_KERNEL, 0, sp, false}, code::access_violation},
        classification{
            "call_below_sp", {SIGSEGV, SEGV_MAPERR, sp - 8, sp, false}, code::stack_overflow},
        classification{
            "guard_page", {SIGSEGV, SEGV_ACCERR, sp - 4096, sp, false}, code::stack_overflow},
        classification{"large_frame",
                       {SIGSEGV, SEGV_MAPERR, sp + 512 * 1024, sp, false},
                       code::stack_overflow},
        classification{"far_below_sp",
                       {SIGSEGV, SEGV_MAPERR, sp - 65 * 1024, sp, false},
                       code::access_violation},
        classification{
            "sent_segv", {SIGSEGV, sent, sp - 8, sp, false}, INVOKE_SIGNAL_CODE(SIGSEGV)},
        classification{
            "int_divide", {SIGFPE, FPE_INTDIV, 0, sp, false}, code::integer_divide_by_zero},
        classification{"int_overflow", {SIGFPE, FPE_INTOVF, 0, sp, false}, code::integer_overflow},
        classification{
            "float_divide", {SIGFPE, FPE_FLTDIV, 0, sp, false}, code::float_divide_by_zero},
        classification{"float_overflow", {SIGFPE, FPE_FLTOVF, 0, sp, false}, code::float_overflow},
        classification{
            "float_underflow", {SIGFPE, FPE_FLTUND, 0, sp, false}, code::float_underflow},
        classification{
            "float_inexact", {SIGFPE, FPE_FLTRES, 0, sp, false}, code::float_inexact_result},
        classification{
            "float_invalid", {SIGFPE, FPE_FLTINV, 0, sp, false}, code::float_invalid_operation},
        classification{
            "float_subscript", {SIGFPE, FPE_FLTSUB, 0, sp, false}, code::array_bounds_exceeded},
        classification{"float_unknown", {SIGFPE, 14, 0, sp, false}, INVOKE_SIGNAL_CODE(SIGFPE)},
        classification{"sent_fpe", {SIGFPE, sent, 0, sp, false}, INVOKE_SIGNAL_CODE(SIGFPE)},
        classification{
            "undefined_opcode", {SIGILL, ILL_ILLOPN, 0, sp, false}, code::illegal_instruction},
        classification{
            "privileged_opcode", {SIGILL, ILL_PRVOPC, 0, sp, false}, code::privileged_instruction},
        classification{"privileged_register",
                       {SIGILL, ILL_PRVREG, 0, sp, false},
                       code::privileged_instruction},
        classification{
            "misaligned", {SIGBUS, BUS_ADRALN, 1, sp, true}, code::datatype_misalignment},
        classification{"past_end_of_file", {SIGBUS, BUS_ADRERR, 1, sp, true}, code::in_page_error},
        classification{"int3", {SIGTRAP, SI_KERNEL, 0, sp, false}, code::breakpoint},
        classification{
            "hardware_breakpoint", {SIGTRAP, TRAP_BRKPT, 0, sp, false}, code::breakpoint},
        classification{"raised_trap", {SIGTRAP, sent, 0, sp, false}, code::breakpoint},
        classification{"single_step", {SIGTRAP, TRAP_TRACE, 0, sp, false}, code::single_step},
        classification{"abort", {SIGABRT, sent, 0, sp, false}, INVOKE_SIGNAL_CODE(SIGABRT)},
        classification{
            "seccomp", {SIGSYS, 1 /* SYS_SECCOMP */, 0, sp, false}, INVOKE_SIGNAL_CODE(SIGSYS)},
        classification{"terminate", {SIGTERM, SI_USER, 0, sp, false}, INVOKE_SIGNAL_CODE(SIGTERM)}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ExceptionSignals, AreTheFaultSignalsAndAbort) {
  for (int signal : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGTRAP, SIGSYS, SIGABRT}) {
    EXPECT_TRUE(is_exception_signal(signal)) << signal;
  }
  for (int signal : {SIGPIPE, SIGALRM, SIGTERM, SIGUSR1, SIGSTOP, SIGCHLD, SIGKILL}) {
    EXPECT_FALSE(is_exception_signal(signal)) << signal;
  }
}

TEST(SignalOfException, ReversesEveryCode) {
  const std::pair<std::uint32_t, int> reversed[] = {
      {code::access_violation, SIGSEGV},
      {code::stack_overflow, SIGSEGV},
      {code::in_page_error, SIGBUS},
      {code::datatype_misalignment, SIGBUS},
      {code::illegal_instruction, SIGILL},
      {code::privileged_instruction, SIGILL},
      {code::breakpoint, SIGTRAP},
      {code::single_step, SIGTRAP},
      {code::integer_divide_by_zero, SIGFPE},
      {code::integer_overflow, SIGFPE},
      {code::array_bounds_exceeded, SIGFPE},
      {code::float_denormal_operand, SIGFPE},
      {code::float_divide_by_zero, SIGFPE},
      {code::float_inexact_result, SIGFPE},
      {code::float_invalid_operation, SIGFPE},
      {code::float_overflow, SIGFPE},
      {code::float_stack_check, SIGFPE},
      {code::float_underflow, SIGFPE},
      {INVOKE_SIGNAL_CODE(SIGABRT), SIGABRT},
      {INVOKE_SIGNAL_CODE(SIGKILL), SIGKILL},
      {INVOKE_SIGNAL_CODE(SIGRTMAX), SIGRTMAX},
      {INVOKE_SIGNAL_CODE(0), 0},
      {INVOKE_SIGNAL_CODE(NSIG), 0},
      {0xC0000008, 0},
      {0, 0},
  };
  for (const auto& [exception, signal] : reversed) {
    EXPECT_EQ(signal_of_exception(exception), signal) << std::hex << exception;
  }
}

TEST(SignalExceptionName, NamesOnlyTheSignalRange) {
  EXPECT_EQ(signal_exception_name(INVOKE_SIGNAL_CODE(SIGABRT)), "SIGABRT");
  EXPECT_EQ(signal_exception_name(INVOKE_SIGNAL_CODE(SIGKILL)), "SIGKILL");
  EXPECT_EQ(signal_exception_name(INVOKE_SIGNAL_CODE(SIGRTMIN + 2)), "SIGRTMIN+2");
  EXPECT_EQ(signal_exception_name(INVOKE_SIGNAL_CODE(SIGRTMAX)), "SIGRTMAX");
  EXPECT_EQ(signal_exception_name(code::access_violation), "");
}

// The child dies of the code's signal even when something had handled,
// ignored or blocked it before.
int status_after_raising(std::uint32_t code) {
  const pid_t child = fork();
  if (child == 0) {
    signal(SIGSEGV, [](int) {});
    signal(SIGTERM, SIG_IGN);
    sigset_t all;
    sigfillset(&all);
    sigprocmask(SIG_BLOCK, &all, nullptr);
    raise_exception(code);
    _exit(42);
  }
  int status = 0;
  waitpid(child, &status, 0);
  return status;
}

TEST(RaiseException, EndsTheProcessWithTheCodesSignal) {
  for (const auto& [exception, signal] :
       {std::pair{code::access_violation, SIGSEGV}, std::pair{code::stack_overflow, SIGSEGV},
        std::pair{code::integer_divide_by_zero, SIGFPE},
        std::pair{INVOKE_SIGNAL_CODE(SIGTERM), SIGTERM},
        std::pair{INVOKE_SIGNAL_CODE(SIGABRT), SIGABRT}}) {
    const int status = status_after_raising(exception);
    ASSERT_TRUE(WIFSIGNALED(status)) << std::hex << exception;
    EXPECT_EQ(WTERMSIG(status), signal);
  }
}

TEST(RaiseException, ReturnsWhenTheCodeKillsNothing) {
  for (std::uint32_t exception : {0u, 0xC0000008u, INVOKE_SIGNAL_CODE(SIGCHLD)}) {
    const int status = status_after_raising(exception);
    ASSERT_TRUE(WIFEXITED(status)) << std::hex << exception;
    EXPECT_EQ(WEXITSTATUS(status), 42);
  }
}

}  // namespace
}  // namespace platform
