// A file size limit (ulimit -f) met by a write of the data store, in a child process with
// RLIMIT_FSIZE set on the real file system: the write fails with EFBIG instead of the process
// dying of SIGXFSZ, the failure is put to the critical-error handler as a full disk would be, and
// Fail there ends in the fatal report. The next open (the marker left behind) cuts the block or
// slot the failed write left at the end of its file, so the file set checks clean for good.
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
#include "store/data_format.h"
#include "store/fatal.h"
#include "store/memo_file.h"
#include "store/recovery.h"
#include "store/testing/throwing_fatal_handler.h"
#include "tests/support/temp_dir.h"

namespace rollbook::store {
namespace {

constexpr int kFits = 20;  // adds that fit under the limit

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

// The child: adds records under `limit` bytes a file until an add fails. Returns its exit code or
// 128 + the signal that ended it.
int RunUnderLimit(const std::string& dir, uint64_t limit, bool with_memo) {
  pid_t pid = ::fork();
  if (pid == 0) {
    std::unique_ptr<platform::FileSystem> files = platform::NewPosixFileSystem();
    ChildHandlers handlers;
    files->set_critical_handler(&handlers);
    platform::SystemClock clock;
    AddresFile f(*files, clock, handlers, dir + "/ADDRES.DAT");
    f.Create();
    if (f.error() != 0) _exit(6);
    rlimit rl{limit, limit};
    if (::setrlimit(RLIMIT_FSIZE, &rl) != 0) _exit(7);
    for (int n = 1; n <= 10 * kFits; ++n) {
      Fill(f, n, with_memo);
      f.Add();
      if (f.error() != 0) _exit(8);
    }
    _exit(kNoFailure);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

TEST(FileSizeLimit, EfbigIsADiskFullAndRecoveryCutsWhatTheWriteLeft) {
  struct {
    const char* what;
    bool with_memo;
    uint64_t limit;  // a memo block, or a slot, cut short after kFits adds
    uint64_t end;    // where the file must end after the recovery
    const char* file;
  } cases[] = {
      {"memo block cut", true, kMemoHeaderSize + uint64_t{kFits} * kMemoBlockSize + 100,
       kMemoHeaderSize + uint64_t{kFits} * kMemoBlockSize, "ADDRES.MEM"},
      {"slot cut", false, kRecordAreaOffset + uint64_t{kFits} * kSlotSize + 48,
       kRecordAreaOffset + uint64_t{kFits} * kSlotSize, "ADDRES.DAT"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    testing::TempDir dir;
    EXPECT_EQ(RunUnderLimit(dir.path(), c.limit, c.with_memo), kFatalAfterPrompt)
        << "128 + " << SIGXFSZ << " is death by SIGXFSZ";
    EXPECT_EQ(std::filesystem::file_size(dir / c.file), c.limit);
    EXPECT_TRUE(std::filesystem::exists(SessionMarkerPath(dir / "ADDRES.DAT")));

    std::unique_ptr<platform::FileSystem> files = platform::NewPosixFileSystem();
    platform::SystemClock clock;
    ThrowingFatalHandler fatal;
    {
      AddresFile f(*files, clock, fatal, dir / "ADDRES.DAT");
      f.Open();
      ASSERT_EQ(f.error(), 0);
      EXPECT_EQ(std::filesystem::file_size(dir / c.file), c.end);
      EXPECT_EQ(f.live_count(), static_cast<uint32_t>(kFits));
      for (const Finding& finding : f.Check())
        ADD_FAILURE() << finding.file << ": " << finding.message;
      // Adds go on from a block or slot boundary: still sound after a clean close.
      for (int n = kFits + 1; n <= kFits + 3; ++n) {
        Fill(f, n, c.with_memo);
        f.Add();
        ASSERT_EQ(f.error(), 0);
      }
      f.Close();
    }
    AddresFile again(*files, clock, fatal, dir / "ADDRES.DAT");
    again.Open();
    ASSERT_EQ(again.error(), 0);
    EXPECT_EQ(again.live_count(), static_cast<uint32_t>(kFits + 3));
    for (const Finding& finding : again.Check())
      ADD_FAILURE() << finding.file << ": " << finding.message;
  }
}

}  // namespace
}  // namespace rollbook::store
