// The user program in its box: the guessing game's jury keeps its secret on
// its command line, which a program outside the box could read.

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <string>

#include "built_programs.h"
#include "tandem_process.h"

namespace {

TEST(TandemBox, TheUserProgramCannotReadTheJurysCommandLine) {
  const std::string jury = support::command_word(support::built_program("guess-jury")) + " 777777";
  const tandem_run run = run_tandem({"2s", "0", jury, support::fixture("guess_peek")});
  ASSERT_TRUE(WIFEXITED(run.status));
  EXPECT_EQ(WEXITSTATUS(run.status), 4) << "the user program saw the jury";
}

}  // namespace
