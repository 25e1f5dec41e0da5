// Files the user may write in a directory the user may not: the session marker cannot be made
// there, so OPEN opens the set read-only with warning 67 instead of ending in a fatal report, and
// writes nothing. Run as an unprivileged user in a child process (root, as in CI, is let through
// every permission, so the child drops to "nobody" first).
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "platform/clock.h"
#include "platform/file_system.h"
#include "platform/testing/fixed_clock.h"
#include "store/addres_file.h"
#include "store/errors.h"
#include "store/fatal.h"
#include "store/recovery.h"
#include "store/testing/throwing_fatal_handler.h"
#include "tests/support/temp_dir.h"

namespace rollbook::store {
namespace {

constexpr int kOpenedReadOnly = 0;  // exit codes of the child
constexpr int kFatal = 3;
constexpr int kOtherOutcome = 4;
constexpr int kCannotDropPrivileges = 77;
constexpr int kPermissionsNotEnforced = 78;

struct ExitFatal final : public FatalHandler {
  [[noreturn]] void Fatal(int, const std::string&) override { _exit(kFatal); }
};

TEST(ReadOnlyDirectory, OpensTheSetReadOnlyAndWritesNothing) {
  testing::TempDir tmp;
  const std::string dir = tmp / "set";
  std::filesystem::create_directory(dir);
  platform::FixedClock clock({2026, 3, 5, 10, 7});
  {
    auto files = platform::NewPosixFileSystem();
    ThrowingFatalHandler fatal;
    AddresFile f(*files, clock, fatal, dir + "/ADDRES.DAT");
    f.Create();
    ASSERT_EQ(f.error(), 0);
    Assign(f.ADD.LNAME, "Smith");
    f.Add();
    f.Close();
  }
  const char* names[] = {"ADDRES.DAT", "ADDRES.MEM", "ADDRES.K01", "ADDRES.K02"};
  uid_t uid = ::geteuid();
  gid_t gid = ::getegid();
  if (uid == 0) {
    const passwd* nobody = ::getpwnam("nobody");
    if (nobody == nullptr) GTEST_SKIP() << "running as root, and there is no user 'nobody'";
    uid = nobody->pw_uid;
    gid = nobody->pw_gid;
    // The files are the user's; the directory (root's) is not writable for the user.
    ::chmod(tmp.path().c_str(), 0755);
    for (const char* name : names) ASSERT_EQ(::chown((dir + "/" + name).c_str(), uid, gid), 0);
  }
  ASSERT_EQ(::chmod(dir.c_str(), 0555), 0);
  std::string before[4];
  for (int i = 0; i < 4; ++i) before[i] = testing::FileContents(dir + "/" + names[i]);

  pid_t pid = ::fork();
  if (pid == 0) {
    if (::geteuid() == 0 && (::setgid(gid) != 0 || ::setuid(uid) != 0))
      _exit(kCannotDropPrivileges);
    if (std::ofstream(dir + "/probe")) _exit(kPermissionsNotEnforced);
    auto files = platform::NewPosixFileSystem();
    ExitFatal fatal;
    AddresFile f(*files, clock, fatal, dir + "/ADDRES.DAT");
    f.Open();
    if (f.error() != kFileOpenedReadOnly || !f.read_only() || f.live_count() != 1) {
      _exit(kOtherOutcome);
    }
    f.Get(1);
    if (f.error() != 0) _exit(kOtherOutcome);
    f.Close();
    _exit(kOpenedReadOnly);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  ::chmod(dir.c_str(), 0755);
  ASSERT_TRUE(WIFEXITED(status));
  if (WEXITSTATUS(status) == kCannotDropPrivileges) GTEST_SKIP() << "cannot become 'nobody'";
  if (WEXITSTATUS(status) == kPermissionsNotEnforced) {
    GTEST_SKIP() << "the directory is writable in spite of its mode (a privileged user)";
  }
  EXPECT_EQ(WEXITSTATUS(status), kOpenedReadOnly) << "3: the fatal report";
  EXPECT_FALSE(std::filesystem::exists(SessionMarkerPath(dir + "/ADDRES.DAT")));
  for (int i = 0; i < 4; ++i)
    EXPECT_EQ(testing::FileContents(dir + "/" + names[i]), before[i]) << names[i];
}

}  // namespace
}  // namespace rollbook::store
