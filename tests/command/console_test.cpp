// The console lines and the writes under them, on their own.
#include "command/console.h"

#include <gtest/gtest.h>
#include <pthread.h>
#include <unistd.h>

#include <csignal>
#include <ctime>
#include <string>
#include <thread>

namespace {

TEST(ProgressLine, ShowsLineEndsOfACommandEscaped) {
  EXPECT_EQ(command::on_one_line("./jury\nin.txt\r\nout.txt"), "./jury\\nin.txt\\r\\nout.txt");
  EXPECT_EQ(command::on_one_line("./solution 'a b' \\n"), "./solution 'a b' \\n");
}

void ignore(int) {}

TEST(WriteAll, GoesOnAfterShortAndInterruptedWritesUntilEveryPieceIsOut) {
  // The reader takes 4 KiB at a time and then interrupts the writer with a
  // signal whose handler does not restart: a write blocked in a full pipe
  // returns short, or fails with EINTR when it had written nothing.
  struct sigaction interrupting {};
  interrupting.sa_handler = ignore;
  struct sigaction before {};
  ASSERT_EQ(::sigaction(SIGUSR1, &interrupting, &before), 0);
  int ends[2];
  ASSERT_EQ(::pipe(ends), 0);
  const pthread_t writer = ::pthread_self();
  std::string read_back;
  std::thread reader([&] {
    char buffer[4096];
    for (ssize_t got; (got = ::read(ends[0], buffer, sizeof buffer)) > 0;) {
      read_back.append(buffer, static_cast<std::size_t>(got));
      // Once as it has room again, once as it waits for more.
      for (int signals = 0; signals < 2; ++signals) {
        ::pthread_kill(writer, SIGUSR1);
        const timespec moment{0, 100'000};
        ::nanosleep(&moment, nullptr);
      }
    }
  });
  // Bytes that do not repeat every 4 KiB, so that a piece restarted from its
  // beginning shows.
  std::string first(100000, 'a');
  for (std::size_t at = 0; at < first.size(); ++at) first[at] = static_cast<char>('a' + at % 23);
  std::string empty;
  std::string second(50001, 'b');
  std::string third = "end\n";
  iovec pieces[] = {{first.data(), first.size()},
                    {empty.data(), 0},
                    {second.data(), second.size()},
                    {third.data(), third.size()}};
  EXPECT_TRUE(command::write_all(ends[1], pieces, 4));
  EXPECT_TRUE(command::write_all(ends[1], "and a text"));
  ::close(ends[1]);
  reader.join();
  ::close(ends[0]);
  ::sigaction(SIGUSR1, &before, nullptr);
  EXPECT_EQ(read_back, first + second + third + "and a text");
  EXPECT_FALSE(command::write_all(ends[1], "to a closed descriptor"));
}

}  // namespace
