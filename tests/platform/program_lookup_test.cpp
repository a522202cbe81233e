#include "platform/program_lookup.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <fstream>

#include "scratch_directory.h"

namespace platform {
namespace {

class ProgramLookup : public testing::Test {
 protected:
  void SetUp() override {
    for (const char* folder : {"/a", "/b", "/c", "/b/tool"}) mkdir((root_ + folder).c_str(), 0755);
    file("/a/tool", 0644);  // not executable: skipped
    file("/b/other", 0755);
    file("/c/tool", 0755);  // the first executable regular file
  }
  void file(const std::string& path, mode_t mode) {
    std::ofstream(root_ + path) << "#!/bin/sh\n";
    chmod((root_ + path).c_str(), mode);
  }
  std::string search(std::initializer_list<const char*> folders) const {
    std::string path;
    for (const char* folder : folders) path += (path.empty() ? "" : ":") + root_ + folder;
    return path;
  }
  const support::scratch_directory scratch_{"program-lookup"};
  const std::string root_ = scratch_.path().string();
};

TEST_F(ProgramLookup, FindsTheFirstExecutableRegularFileOnThePath) {
  // b has a folder named tool, a a file that may not be executed.
  const program_file found = find_program("tool", search({"/a", "/b", "/c"}).c_str());
  EXPECT_EQ(found.error, 0);
  EXPECT_EQ(found.path, root_ + "/c/tool");
}

TEST_F(ProgramLookup, ReportsWhatItFound) {
  EXPECT_EQ(find_program("tool", search({"/a", "/b"}).c_str()).error, EACCES);
  EXPECT_EQ(find_program("missing", search({"/a", "/b", "/c"}).c_str()).error, ENOENT);
  EXPECT_EQ(find_program("", search({"/c"}).c_str()).error, ENOENT);
}

TEST_F(ProgramLookup, ANameWithASlashIsTakenAsItIsButMadeAbsolute) {
  EXPECT_EQ(find_program("/x/y", "/c").path, "/x/y");
  char here[PATH_MAX];
  ASSERT_NE(getcwd(here, sizeof here), nullptr);
  EXPECT_EQ(find_program("./x", "/c").path, std::string(here) + "/./x");
  EXPECT_EQ(find_program("sub/x", "/c").path, std::string(here) + "/sub/x");
}

TEST_F(ProgramLookup, AnEmptyEntryIsTheCurrentDirectory) {
  char here[PATH_MAX];
  ASSERT_NE(getcwd(here, sizeof here), nullptr);
  ASSERT_EQ(chdir((root_ + "/c").c_str()), 0);
  const program_file found = find_program("tool", (root_ + "/a::" + root_ + "/b").c_str());
  ASSERT_EQ(chdir(here), 0);
  EXPECT_EQ(found.error, 0);
  EXPECT_EQ(found.path, root_ + "/c/tool");
}

TEST(ProgramLookupDefault, WithoutAPathVariableSearchesBinAndUsrBin) {
  EXPECT_EQ(find_program("sh", nullptr).path, "/bin/sh");
}

}  // namespace
}  // namespace platform
