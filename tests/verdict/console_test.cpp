// The console lines and the writes under them, on their own.
#include "verdict/console.h"

#include <gtest/gtest.h>

namespace {

TEST(ProgressLine, ShowsLineEndsOfACommandEscaped) {
  EXPECT_EQ(verdict::on_one_line("./jury\nin.txt\r\nout.txt"), "./jury\\nin.txt\\r\\nout.txt");
  EXPECT_EQ(verdict::on_one_line("./solution 'a b' \\n"), "./solution 'a b' \\n");
}

}  // namespace
