#include "platform/file_text.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "base/unique_fd.h"
#include "scratch_directory.h"

namespace platform {
namespace {

// Longer than any first buffer, read whole; read again in place, it is the
// file as it is now.
TEST(FileText, ReadsAFileWholeByPathAndAgainInPlace) {
  const support::scratch_directory folder("file-text");
  std::string text;
  for (int line = 0; text.size() < 20000; ++line) text += "line " + std::to_string(line) + "\n";
  const std::string path = folder.write("long", text).string();
  EXPECT_EQ(read_file(path), text);
  EXPECT_FALSE(read_file(path + ".absent"));

  const base::unique_fd file(open(path.c_str(), O_RDONLY | O_CLOEXEC));
  ASSERT_TRUE(file);
  std::string buffer;
  EXPECT_EQ(reread_file(file.get(), buffer), text);
  support::write_file(path, "short\n");  // the same file, shorter
  EXPECT_EQ(reread_file(file.get(), buffer), "short\n");
  EXPECT_FALSE(reread_file(-1, buffer));
}

}  // namespace
}  // namespace platform
