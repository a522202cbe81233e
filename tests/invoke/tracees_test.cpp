#include "invoke/tracees.h"

#include <gtest/gtest.h>

namespace supervision {
namespace {

// The oldest other thread of a process follows the order of creation through
// ends in any place, an exec by a thread and the process's end.
TEST(TraceeTable, TheOldestOtherThreadFollowsCreationAndEnds) {
  tracee_table table;
  table.add_process(100, false);
  EXPECT_EQ(table.oldest_other_thread(100), 0);
  for (pid_t tid : {101, 102, 103, 104}) table.add_thread(tid, 100, true);
  table.add_thread(102, 100, true);  // known already: no second entry
  EXPECT_EQ(table.find_process(100)->threads, 5u);
  EXPECT_EQ(table.oldest_other_thread(100), 101);

  table.remove_thread(102);  // in the middle
  table.remove_thread(101);  // the oldest
  EXPECT_EQ(table.oldest_other_thread(100), 103);
  table.add_thread(105, 100, true);
  table.remove_thread(103);
  EXPECT_EQ(table.oldest_other_thread(100), 104);

  // Thread 105 runs execve: it becomes the first thread, and is no other thread.
  table.take_over_first_thread(100, 105);
  EXPECT_EQ(table.oldest_other_thread(100), 104);
  table.remove_thread(104);
  EXPECT_EQ(table.oldest_other_thread(100), 0);
  EXPECT_EQ(table.find_process(100)->threads, 1u);

  table.add_thread(106, 100, true);
  table.add_process(200, false);
  table.add_thread(201, 200, true);
  EXPECT_EQ(table.oldest_other_thread(200), 201);
  table.remove_process(100);  // with a thread left, which goes with it
  EXPECT_EQ(table.find_thread(106), nullptr);
  EXPECT_EQ(table.oldest_other_thread(100), 0);
  EXPECT_EQ(table.oldest_other_thread(200), 201);
}

}  // namespace
}  // namespace supervision
