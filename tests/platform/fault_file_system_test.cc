// Injected disk errors and the critical-error handler: retry, fail and ignore, counting of the
// n-th service, path filters, sticky faults, and the crash hook.
#include "platform/testing/fault_file_system.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <memory>
#include <string>
#include <vector>

#include "platform/critical_error.h"
#include "platform/critical_retry.h"
#include "platform/testing/memory_file_system.h"

namespace rollbook::platform {
namespace {

// Gives the scripted answers from first to last and keeps each error it was asked about. When the
// script is used up it answers Fail, so a fault that keeps coming back ends the retries instead of
// looping for ever.
class ScriptedHandler final : public CriticalErrorHandler {
 public:
  explicit ScriptedHandler(std::vector<CriticalAction> answers) : answers_(std::move(answers)) {}
  CriticalAction Handle(const CriticalError& error) override {
    asked.push_back(error);
    CriticalAction a = answers_.empty() ? CriticalAction::kFail : answers_.front();
    if (!answers_.empty()) answers_.erase(answers_.begin());
    return a;
  }
  std::vector<CriticalError> asked;

 private:
  std::vector<CriticalAction> answers_;
};

// The fault layer is built over the memory file system, so `memory` is declared before `fs`, and
// the files come last so that they are destroyed first. Both files are created through `fs` before
// a test injects a fault.
struct Fixture {
  MemoryFileSystem memory;
  FaultFileSystem fs{memory};
  std::unique_ptr<File> a, b;
  Fixture() {
    EXPECT_TRUE(fs.Create("A.DAT", &a).ok());
    EXPECT_TRUE(fs.Create("B.MEM", &b).ok());
  }
};

TEST(FaultFileSystem, DiskFullIsAskedAndRetried) {
  Fixture t;
  ScriptedHandler handler({CriticalAction::kRetry});
  t.fs.set_critical_handler(&handler);
  // In order: the services that count, which of them fails, the errno, whether the fault stays,
  // and the path filter. Here the second write fails, once.
  t.fs.InjectFault({FaultFileSystem::kWrite, 2, ENOSPC, false, ""});
  ASSERT_TRUE(t.a->WriteAt(0, "one", 3).ok());
  EXPECT_TRUE(t.a->WriteAt(3, "two", 3).ok());  // failed once, then retried
  ASSERT_EQ(handler.asked.size(), 1u);
  EXPECT_EQ(handler.asked[0].type, CriticalType::kDiskFull);
  EXPECT_TRUE(handler.asked[0].writing);
  EXPECT_EQ(handler.asked[0].drive, 'C');
  EXPECT_FALSE(handler.asked[0].character_device);
  // Read from the file system underneath, past the fault layer: the retried bytes landed at offset
  // 3, with no gap after the first three.
  EXPECT_EQ(t.memory.Bytes("A.DAT"), (std::vector<uint8_t>{'o', 'n', 'e', 't', 'w', 'o'}));
  // One injection although the write was tried twice: the one-shot fault was already spent when
  // the retry came.
  EXPECT_EQ(t.fs.injected(), 1);
}

TEST(FaultFileSystem, HandlerChoicesAndErrorTypes) {
  struct Case {
    unsigned op;
    int err;
    CriticalAction answer;
    bool ok;
    CriticalType type;
    bool writing;
  };
  // Fail hands the error back, Ignore reports success for a write that failed, and Retry succeeds
  // because the fault strikes once. A flush counts as writing, and EDQUOT is put to the handler as
  // a full disk just as ENOSPC is.
  const Case cases[] = {
      {FaultFileSystem::kWrite, EROFS, CriticalAction::kFail, false, CriticalType::kWriteProtected,
       true},
      {FaultFileSystem::kWrite, EIO, CriticalAction::kIgnore, true, CriticalType::kGeneralFailure,
       true},
      {FaultFileSystem::kSync, EDQUOT, CriticalAction::kFail, false, CriticalType::kDiskFull, true},
      {FaultFileSystem::kRead, EIO, CriticalAction::kRetry, true, CriticalType::kGeneralFailure,
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.err);
    Fixture t;
    ScriptedHandler handler({c.answer});
    t.fs.set_critical_handler(&handler);
    t.fs.InjectFault({c.op, 1, c.err, false, ""});
    char buf[4];
    size_t got = 0;
    // Nothing has been written to A.DAT, so the retried read has no bytes to deliver; the status
    // alone is compared.
    IoStatus st = c.op == FaultFileSystem::kWrite  ? t.a->WriteAt(0, "x", 1)
                  : c.op == FaultFileSystem::kSync ? t.a->Sync()
                                                   : t.a->ReadAt(0, buf, 4, &got);
    EXPECT_EQ(st.ok(), c.ok);
    if (!c.ok) {
      EXPECT_EQ(st.sys_errno, c.err);
      EXPECT_EQ(t.fs.last_error().sys_errno, c.err);
    }
    ASSERT_EQ(handler.asked.size(), 1u);
    EXPECT_EQ(handler.asked[0].type, c.type);
    EXPECT_EQ(handler.asked[0].writing, c.writing);
  }
}

TEST(FaultFileSystem, WithoutHandlerOrForOtherErrorsTheFailureIsReturned) {
  Fixture t;
  t.fs.InjectFault({FaultFileSystem::kWrite, 1, ENOSPC, false, ""});
  EXPECT_EQ(t.a->WriteAt(0, "x", 1).sys_errno, ENOSPC);
  ScriptedHandler handler({CriticalAction::kRetry});
  t.fs.set_critical_handler(&handler);
  // The first fault is used up, so this one starts a new count at 1. EBADF comes back as DOS error
  // 6 without a question, even though the handler stands ready to say Retry.
  t.fs.InjectFault({FaultFileSystem::kWrite, 1, EBADF, false, ""});
  EXPECT_EQ(t.a->WriteAt(0, "x", 1).dos, 6);
  EXPECT_TRUE(handler.asked.empty());
  EXPECT_FALSE(DiskCriticalType(EACCES).has_value());
}

TEST(FaultFileSystem, CountsOnlyMatchingServicesAndFiles) {
  Fixture t;
  // The two services share one count, so the Sync takes number 2 and b's second write is number 3.
  t.fs.InjectFault({FaultFileSystem::kWrite | FaultFileSystem::kSync, 3, EIO, false, ".MEM"});
  EXPECT_TRUE(t.a->WriteAt(0, "x", 1).ok());  // another file
  EXPECT_TRUE(t.b->WriteAt(0, "x", 1).ok());  // 1
  char c;
  size_t got;
  EXPECT_TRUE(t.b->ReadAt(0, &c, 1, &got).ok());  // not counted
  EXPECT_TRUE(t.b->Sync().ok());                  // 2
  EXPECT_FALSE(t.b->WriteAt(0, "x", 1).ok());     // 3
  EXPECT_TRUE(t.b->WriteAt(0, "x", 1).ok());      // one-shot
}

TEST(FaultFileSystem, StickyFaultLastsUntilCleared) {
  Fixture t;
  // The fault strikes again on each retry, so a single write uses up all three answers.
  ScriptedHandler handler({CriticalAction::kRetry, CriticalAction::kRetry, CriticalAction::kFail});
  t.fs.set_critical_handler(&handler);
  t.fs.InjectFault({FaultFileSystem::kWrite, 1, ENOSPC, true, ""});
  EXPECT_FALSE(t.a->WriteAt(0, "x", 1).ok());
  EXPECT_EQ(handler.asked.size(), 3u);  // asked again after every retry
  // The script is empty by now, so the handler's default Fail ends this write.
  EXPECT_FALSE(t.a->WriteAt(0, "x", 1).ok());
  t.fs.ClearFault();
  EXPECT_TRUE(t.a->WriteAt(0, "x", 1).ok());
}

TEST(FaultFileSystem, CrashHookRunsBeforeTheNthWrite) {
  Fixture t;
  struct Crash {};
  // The path filter applies to the count: the write to B.MEM does not bring the crash nearer, and
  // a's second write sets it off.
  t.fs.CrashAtWrite(
      2, [] { throw Crash{}; }, ".DAT");
  EXPECT_TRUE(t.b->WriteAt(0, "m", 1).ok());
  EXPECT_TRUE(t.a->WriteAt(0, "1", 1).ok());
  EXPECT_THROW(t.a->WriteAt(1, "2", 1), Crash);
  EXPECT_EQ(t.memory.Bytes("A.DAT").size(), 1u);  // the crashing write never happened
  // The hook is spent once it has thrown, so the same write now goes through.
  EXPECT_TRUE(t.a->WriteAt(1, "2", 1).ok());
  // b's write, a's first, the one that threw and its repeat: the total includes the interrupted
  // write and ignores the path filter.
  EXPECT_EQ(t.fs.writes(), 4u);
}

// A durable replace that fails leaves the file as it was and no temporary file, and says where
// it failed.
TEST(FaultFileSystem, AFailedDurableReplaceLeavesTheOldFile) {
  struct Case {
    unsigned ops;
    int nth;
  };
  for (Case c : {Case{FaultFileSystem::kWrite, 1}, Case{FaultFileSystem::kSync, 1}}) {
    Fixture t;
    ASSERT_TRUE(t.a->WriteAt(0, "old", 3).ok());
    t.a.reset();
    // Set after "old" is written, so the count of 1 falls on the replace's own first write or
    // flush.
    t.fs.InjectFault({c.ops, c.nth, ENOSPC, false, ""});
    // Starts at a step the test does not expect, so a replace that left it unset would be noticed.
    FileSystem::ReplaceStep failed = FileSystem::ReplaceStep::kSyncDirectory;
    IoStatus status = t.fs.ReplaceDurably("A.DAT", "new bytes", &failed);
    EXPECT_EQ(status.sys_errno, ENOSPC);
    // Both rows expect the same step: a failed flush is reported as kWrite too.
    EXPECT_EQ(failed, FileSystem::ReplaceStep::kWrite);
    EXPECT_EQ(t.memory.Bytes("A.DAT"), (std::vector<uint8_t>{'o', 'l', 'd'}));
    EXPECT_FALSE(t.fs.Exists("A.DAT.tmp"));
  }
  Fixture t;
  ASSERT_TRUE(t.fs.ReplaceDurably("A.DAT", "new").ok());
  EXPECT_EQ(t.memory.Bytes("A.DAT"), (std::vector<uint8_t>{'n', 'e', 'w'}));
  EXPECT_EQ(t.memory.Paths().size(), 2u);  // A.DAT and B.MEM, no temporary file
}

}  // namespace
}  // namespace rollbook::platform
