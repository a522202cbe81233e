// The helpers that libinvoke.so exports beside `invoke`, called through the
// shared library as its callers call them.

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <string>

#include "invoke/invoke.h"

namespace invoke_test {
namespace {

std::string name_of(std::uint32_t code) {
  const char* name = invoke_exception_name(code);
  return name != nullptr ? name : "(null)";
}

TEST(CallerHelpers, NameAndSignalOfEachKindOfCode) {
  struct named_code {
    std::uint32_t code;
    const char* name;
    int signal;
  };
  const named_code cases[] = {
      {0xC0000005, "EXCEPTION_ACCESS_VIOLATION", SIGSEGV},
      {0xC0000094, "EXCEPTION_INT_DIVIDE_BY_ZERO", SIGFPE},
      {0xC00000FD, "EXCEPTION_STACK_OVERFLOW", SIGSEGV},
      {INVOKE_SIGNAL_CODE(SIGABRT), "SIGABRT", SIGABRT},
      {INVOKE_SIGNAL_CODE(SIGKILL), "SIGKILL", SIGKILL},
      {INVOKE_SIGNAL_CODE(SIGRTMAX), "SIGRTMAX", SIGRTMAX},
      // Past the kernel's signals: named by number, standing for none.
      {INVOKE_SIGNAL_CODE(100), "SIG100", 0},
      {0xDEADBEEF, "(null)", 0},
      {INVOKE_SIGNAL_CODE_LIMIT, "(null)", 0},
  };
  for (const named_code& c : cases) {
    SCOPED_TRACE(std::to_string(c.code));
    EXPECT_EQ(name_of(c.code), c.name);
    EXPECT_EQ(invoke_signal_of_exception(c.code), c.signal);
  }
  EXPECT_EQ(name_of(INVOKE_SIGNAL_CODE(SIGRTMIN + 3)), "SIGRTMIN+3");
  // Static text: the same pointer at every call.
  EXPECT_EQ(invoke_exception_name(INVOKE_SIGNAL_CODE(SIGABRT)),
            invoke_exception_name(INVOKE_SIGNAL_CODE(SIGABRT)));
}

// A child that ignores and blocks the signal still dies by it; a code of no
// signal returns.
TEST(CallerHelpers, RaiseExceptionEndsTheProcessByItsSignal) {
  struct raised {
    std::uint32_t code;
    int death_signal;  // 0: the call returns
  };
  for (const raised& c : {raised{0xC0000005, SIGSEGV}, raised{INVOKE_SIGNAL_CODE(SIGTERM), SIGTERM},
                          raised{0xDEADBEEF, 0}}) {
    const pid_t child = ::fork();
    ASSERT_NE(child, -1);
    if (child == 0) {
      std::signal(SIGSEGV, SIG_IGN);
      std::signal(SIGTERM, SIG_IGN);
      sigset_t all;
      sigfillset(&all);
      ::sigprocmask(SIG_BLOCK, &all, nullptr);
      invoke_raise_exception(c.code);
      ::_exit(42);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    if (c.death_signal != 0) {
      ASSERT_TRUE(WIFSIGNALED(status)) << std::hex << c.code;
      EXPECT_EQ(WTERMSIG(status), c.death_signal);
    } else {
      ASSERT_TRUE(WIFEXITED(status));
      EXPECT_EQ(WEXITSTATUS(status), 42);
    }
  }
}

}  // namespace
}  // namespace invoke_test
