#include <gtest/gtest.h>
#include <pwd.h>
#include <signal.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "fixture_for_others.h"
#include "run_helpers.h"

namespace invoke_test {
namespace {

constexpr const char* account_password = "S3cret-pass";

// Each test process makes an account of its own: the tests may run at once.
const std::string account = "invoketest" + std::to_string(getpid());
const char* const account_name = account.c_str();

// Creates a local account for the tests of this suite (root only) and
// removes it afterwards.
class Logon : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (geteuid() != 0) return;
    const std::string create = "useradd -M -s /bin/sh " + account + " && echo '" + account + ":" +
                               account_password + "' | chpasswd";
    created_ = std::system(create.c_str()) == 0;
  }
  static void TearDownTestSuite() {
    if (created_) std::system(("userdel " + account + " >/dev/null 2>&1").c_str());
    created_ = false;
  }
  void SetUp() override {
    if (geteuid() != 0) GTEST_SKIP() << "logon tests need root to create a test account";
    if (!created_) GTEST_SKIP() << "could not create the test account (useradd, chpasswd)";
  }

  static run_record run_as(const char* user, const char* password, const std::string& command) {
    invoke_params params = no_limits();
    params.user = user;
    params.password = password;
    params.flags = INVOKE_ALLOW_CHILDREN;  // the checks run in a shell
    return run(command, params);
  }

  static inline bool created_ = false;
};

TEST_F(Logon, TheProgramRunsUnderTheAccount) {
  const passwd* entry = getpwnam(account_name);
  ASSERT_NE(entry, nullptr);
  const unsigned uid = entry->pw_uid, gid = entry->pw_gid;
  // `show ids` writes to the null device; have it end with a code instead.
  for (const std::string& user : {std::string(account_name), std::string(".\\") + account_name}) {
    const run_record record =
        run_as(user.c_str(), account_password,
               "sh -c 'test \"$(id -u) $(id -g) $(id -G)\" = \"" + std::to_string(uid) + " " +
                   std::to_string(gid) + " " + std::to_string(gid) + "\"'");
    EXPECT_EQ(record.result.outcome, INVOKE_OK) << user << ": " << record.text;
  }
}

// The switch to the account clears the death signal: it is set again, so
// that the program still ends with its caller. The account runs a copy of
// the fixture in a folder of its own reach: the build may lie where only
// root may enter (a checkout in root's home).
TEST_F(Logon, TheProgramUnderTheAccountDiesWithItsCaller) {
  const support::scratch_directory reachable("invoke-logon");
  std::string why;
  const std::filesystem::path program = support::fixture_for_others(reachable, "exit_with", why);
  if (program.empty()) GTEST_SKIP() << why;
  const run_record record =
      run_as(account_name, account_password, program.string() + " death_signal");
  EXPECT_EQ(record.result.outcome, INVOKE_OK) << record.text;
  EXPECT_EQ(record.result.exit_code, static_cast<std::uint32_t>(SIGKILL));
}

TEST_F(Logon, AWrongPasswordOrUnknownAccountIsAFailedLogon) {
  const std::string other_domain = "OTHERDOMAIN\\" + account;
  struct attempt {
    const char* user;
    const char* password;
  };
  for (const attempt& each : {attempt{account_name, "wrong"}, attempt{account_name, nullptr},
                              attempt{"no_such_account_here", account_password},
                              attempt{other_domain.c_str(), account_password}}) {
    const run_record record = run_as(each.user, each.password, fixture("exit_with"));
    EXPECT_EQ(record.result.outcome, INVOKE_FAILED) << each.user;
    EXPECT_FALSE(record.text.empty()) << each.user;
    EXPECT_NE(record.error, 0);
    EXPECT_EQ(record.result.exit_code, 0xDEADBEEF);  // nothing started
  }
}

}  // namespace
}  // namespace invoke_test
