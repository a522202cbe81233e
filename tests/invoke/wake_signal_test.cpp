#include <gtest/gtest.h>

#include "invoke/invoke.h"
#include "platform/tracee_wait.h"

namespace {

// The platform's waits are broken by the signal that invoke.h tells callers
// to leave alone (a real-time signal number is known only at run time).
TEST(WakeSignal, IsTheOneTheHeaderNames) { EXPECT_EQ(platform::wake_signal(), INVOKE_WAKE_SIGNAL); }

}  // namespace
