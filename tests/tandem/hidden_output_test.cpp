// A user program that hides its output's end in a cycle of unix sockets.
// Every release of a unix socket on the machine wakes the kernel's collector
// of such cycles, and so frees the hidden output as tandem's own wake does:
// the suite runs alone in the ctest run, so that no other suite's socket
// supplies the wake whose absence it is to catch.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <string>

#include "tandem_process.h"

namespace {

using testing::Contains;
using testing::Not;

TEST(Tandem, EndsAtOnceWhenTheUserProgramHidesItsOutputInAUnixSocket) {
  // The fixture releases no socket of its own, so without tandem's wake
  // every run would keep the jury waiting until its grace is over.
  const std::string reading_jury = fixture("read_to_end");
  const std::string hiding_user = fixture("hide_output_end");
  for (int attempt = 0; attempt < 10; ++attempt) {
    SCOPED_TRACE(attempt);
    const tandem_run run = run_tandem({"2s", "0", reading_jury, hiding_user});
    EXPECT_THAT(run.lines, Contains("Jury program terminated, exit code 0"));
    EXPECT_THAT(run.lines, Not(Contains("User program terminated more than 2 seconds ago, "
                                        "terminating jury program")));
    EXPECT_THAT(run.lines, Contains("User program successfully terminated"));
    ASSERT_TRUE(WIFEXITED(run.status)) << "wait status " << run.status;
    EXPECT_EQ(WEXITSTATUS(run.status), 0);
  }
}

}  // namespace
