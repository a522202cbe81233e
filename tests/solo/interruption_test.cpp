// solo's own opens once a signal asked it to end: a FIFO that nobody opens
// the other end of must not hold solo, however the signal and the open fall.
#include "solo/interruption.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <string>
#include <thread>

#include "scratch_directory.h"

namespace {

// Runs `opens` in a child process of its own (the noted signal stays there)
// and gives its wait status; a child still waiting after a minute is killed,
// so a regression fails the test rather than hangs the suite.
template <typename Opens>
int status_of_child(Opens opens) {
  const pid_t child = ::fork();
  if (child == 0) ::_exit(opens());
  if (child < 0) return -1;
  int status = 0;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
  while (::waitpid(child, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > deadline) {
      ::kill(child, SIGKILL);
      ::waitpid(child, &status, 0);
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return status;
}

// The signal came between solo's look at it and the open's wait, the case
// that held solo for good: here it came before the open began at all.
TEST(SoloInterruption, AFifoWithoutItsOtherEndDoesNotHoldSoloOnceASignalCame) {
  const support::scratch_directory scratch("solo-interruption");
  const std::string fifo = (scratch / "fifo").string();
  const std::string file = (scratch / "file").string();
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const int status = status_of_child([&] {
    solo::note_interruptions();
    ::raise(SIGINT);
    if (solo::interruption() != SIGINT) return 10;
    // Either end of the FIFO, as the program's input or output, then a
    // plain file, which opens as ever.
    if (solo::open_interruptible(fifo.c_str(), O_RDONLY | O_CLOEXEC, 0) < 0) return 11;
    if (solo::open_interruptible(fifo.c_str(), O_WRONLY | O_CLOEXEC, 0) < 0) return 12;
    if (solo::open_interruptible(file.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600) < 0) {
      return 13;
    }
    return 0;
  });
  ASSERT_TRUE(WIFEXITED(status)) << "the child still waited in an open: status " << status;
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_TRUE(std::filesystem::is_regular_file(scratch / "file"));
}

}  // namespace
