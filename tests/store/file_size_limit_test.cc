// A file size limit (ulimit -f) met by a write of the data store, in a child process with
// RLIMIT_FSIZE set on the real file system: the write fails with EFBIG instead of the process
// dying of SIGXFSZ, the failure is put to the critical-error handler as a full disk would be, and
// Fail there ends in the fatal report. The change log (ADDRES.JNL) is the file that grows
// fastest, so it meets the limit first: the change never reaches the four files, and the next
// open holds every add that was acknowledged and checks clean.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>

#include "platform/clock.h"
#include "platform/critical_error.h"
#include "platform/file_system.h"
#include "store/addres_file.h"
#include "store/fatal.h"
#include "store/recovery.h"
#include "store/testing/throwing_fatal_handler.h"
#include "tests/support/temp_dir.h"

namespace rollbook::store {
namespace {

// The change log grows 256 KiB at a time: a limit just under three such steps.
constexpr uint64_t kLimit = 3 * (uint64_t{256} << 10) - 1;

// Exit codes of the child.
constexpr int kFatalAfterPrompt = 3;  // what must happen
constexpr int kFatalWithoutPrompt = 4;
constexpr int kNoFailure = 5;

struct ChildHandlers final : public platform::CriticalErrorHandler, public FatalHandler {
  platform::CriticalAction Handle(const platform::CriticalError& e) override {
    asked_disk_full =
        !e.character_device && e.writing && e.type == platform::CriticalType::kDiskFull;
    return platform::CriticalAction::kFail;
  }
  [[noreturn]] void Fatal(int, const std::string&) override {
    _exit(asked_disk_full ? kFatalAfterPrompt : kFatalWithoutPrompt);
  }
  bool asked_disk_full = false;
};

void Fill(AddresFile& f, int n, bool with_memo) {
  f.ClearBuf();
  Assign(f.ADD.LNAME, "Person" + std::to_string(n));
  Assign(f.ADD.FNAME, "Ann");
  if (with_memo) Assign(f.COMMENTS, std::string(kMemoSize, static_cast<char>('a' + n % 26)));
}

// The child: adds records under `limit` bytes a file until an add fails, telling the parent
// through `done` how many were acknowledged. Returns its exit code or 128 + the signal that ended
// it.
int RunUnderLimit(const std::string& dir, uint64_t limit, bool with_memo, int* acknowledged) {
  int pipe_fds[2];
  if (::pipe(pipe_fds) != 0) return -1;
  pid_t pid = ::fork();
  if (pid == 0) {
    ::close(pipe_fds[0]);
    std::unique_ptr<platform::FileSystem> files = platform::NewPosixFileSystem();
    ChildHandlers handlers;
    files->set_critical_handler(&handlers);
    platform::SystemClock clock;
    AddresFile f(*files, clock, handlers, dir + "/ADDRES.DAT");
    f.Create();
    if (f.error() != 0) _exit(6);
    rlimit rl{limit, limit};
    if (::setrlimit(RLIMIT_FSIZE, &rl) != 0) _exit(7);
    for (int n = 1; n <= 100000; ++n) {
      Fill(f, n, with_memo);
      f.Add();
      if (f.error() != 0) _exit(8);
      if (::write(pipe_fds[1], &n, sizeof n) != sizeof n) _exit(9);
    }
    _exit(kNoFailure);
  }
  ::close(pipe_fds[1]);
  *acknowledged = 0;
  int n = 0;
  while (::read(pipe_fds[0], &n, sizeof n) == sizeof n) *acknowledged = n;
  ::close(pipe_fds[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

TEST(FileSizeLimit, EfbigIsADiskFullAndNothingAcknowledgedIsLost) {
  for (bool with_memo : {true, false}) {
    SCOPED_TRACE(with_memo ? "with memos" : "without memos");
    testing::TempDir dir;
    int acknowledged = 0;
    EXPECT_EQ(RunUnderLimit(dir.path(), kLimit, with_memo, &acknowledged), kFatalAfterPrompt)
        << "128 + " << SIGXFSZ << " is death by SIGXFSZ";
    ASSERT_GT(acknowledged, 0);
    EXPECT_TRUE(std::filesystem::exists(SessionMarkerPath(dir / "ADDRES.DAT")));

    std::unique_ptr<platform::FileSystem> files = platform::NewPosixFileSystem();
    platform::SystemClock clock;
    ThrowingFatalHandler fatal;
    {
      AddresFile f(*files, clock, fatal, dir / "ADDRES.DAT");
      f.Open();
      ASSERT_EQ(f.error(), 0);
      EXPECT_EQ(f.live_count(), static_cast<uint32_t>(acknowledged));
      for (const Finding& finding : f.Check())
        ADD_FAILURE() << finding.file << ": " << finding.message;
      for (int n = acknowledged + 1; n <= acknowledged + 3; ++n) {
        Fill(f, n, with_memo);
        f.Add();
        ASSERT_EQ(f.error(), 0);
      }
      f.Close();
    }
    AddresFile again(*files, clock, fatal, dir / "ADDRES.DAT");
    again.Open();
    ASSERT_EQ(again.error(), 0);
    EXPECT_EQ(again.live_count(), static_cast<uint32_t>(acknowledged + 3));
    for (const Finding& finding : again.Check())
      ADD_FAILURE() << finding.file << ": " << finding.message;
  }
}

}  // namespace
}  // namespace rollbook::store
