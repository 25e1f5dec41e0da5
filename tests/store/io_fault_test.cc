// Disk errors inside the write operations: for every n, the n-th write, flush or read of ADD, PUT,
// DELETE and BUILD fails with ENOSPC, EIO or EROFS until the fault clears.
//
//   Retry  the critical-error handler is asked, the user retries once while the disk is still
//          bad and once more after the fault cleared: the operation completes, nothing is lost,
//          and the file set is sound.
//   Fail   the failure reaches the data store, which ends in the fatal report naming the file;
//          the next session finds the marker, repairs, and the file set is sound with every
//          record that was there before the operation.
#include <gtest/gtest.h>

#include <cerrno>
#include <map>
#include <string>

#include "platform/critical_error.h"
#include "platform/testing/fault_file_system.h"
#include "platform/testing/fixed_clock.h"
#include "platform/testing/memory_file_system.h"
#include "store/addres_file.h"
#include "store/fatal.h"
#include "store/recovery.h"
#include "store/testing/throwing_fatal_handler.h"
#include "tests/store/addres_test_util.h"

namespace rollbook::store {
namespace {

using platform::CriticalAction;
using platform::FaultFileSystem;

class ScriptedHandler final : public platform::CriticalErrorHandler {
 public:
  explicit ScriptedHandler(FaultFileSystem& fs) : fs_(fs) {}
  CriticalAction Handle(const platform::CriticalError& error) override {
    ++asked;
    last = error;
    if (fail) return CriticalAction::kFail;
    if (asked >= 2) fs_.ClearFault();  // the user put the disk right
    return CriticalAction::kRetry;
  }
  bool fail = false;
  int asked = 0;
  platform::CriticalError last;

 private:
  FaultFileSystem& fs_;
};

enum class Op { kAdd, kPut, kDelete, kBuild };

struct World {
  platform::MemoryFileSystem mem;
  FaultFileSystem fs{mem};
  platform::FixedClock clock{testing::kNoon};
  ThrowingFatalHandler fatal;
  ScriptedHandler handler{fs};

  World() {
    AddresFile f(mem, clock, fatal);
    f.Create();
    for (int i = 0; i < 12; ++i) {
      f.ClearBuf();
      Assign(f.ADD.LNAME, "Name" + std::to_string(i));
      Assign(f.COMMENTS, i % 2 ? "memo " + std::to_string(i) : "");
      f.Add();
    }
    f.Get(5);
    f.Delete();
    fs.set_critical_handler(&handler);
  }
};

std::map<int32_t, std::string> Contents(AddresFile& f) {
  std::map<int32_t, std::string> out;
  for (uint32_t n = 1; n <= f.slot_count(); ++n) {
    f.Get(static_cast<int32_t>(n));
    if (f.error() == 0) {
      out[static_cast<int32_t>(n)] = std::string(View(f.ADD.LNAME)) + "|" +
                                     std::string(View(f.ADD.FNAME)) + "|" +
                                     std::string(View(f.COMMENTS));
    }
  }
  return out;
}

// Runs `op` on an open file; returns what the file must hold afterwards.
std::map<int32_t, std::string> RunOp(Op op, AddresFile& f, std::map<int32_t, std::string> before) {
  switch (op) {
    case Op::kAdd:
      f.ClearBuf();
      Assign(f.ADD.LNAME, "Added");
      Assign(f.COMMENTS, "new memo");
      f.Add();
      EXPECT_EQ(f.error(), 0);
      before[f.Pointer()] = std::string(View(f.ADD.LNAME)) + "|" + std::string(View(f.ADD.FNAME)) +
                            "|" + std::string(View(f.COMMENTS));
      break;
    case Op::kPut:
      f.Get(4);
      Assign(f.ADD.LNAME, "Changed");
      Assign(f.ADD.FNAME, "Too");
      Assign(f.COMMENTS, "other memo");
      f.Put();
      EXPECT_EQ(f.error(), 0);
      before[4] = std::string(View(f.ADD.LNAME)) + "|" + std::string(View(f.ADD.FNAME)) + "|" +
                  std::string(View(f.COMMENTS));
      break;
    case Op::kDelete:
      f.Get(8);
      f.Delete();
      EXPECT_EQ(f.error(), 0);
      before.erase(8);
      break;
    case Op::kBuild:
      f.Build();
      EXPECT_EQ(f.error(), 0);
      break;
  }
  return before;
}

struct FaultCase {
  unsigned ops;
  int sys_errno;
  const char* name;
};
constexpr FaultCase kFaults[] = {
    {FaultFileSystem::kWrite, ENOSPC, "write ENOSPC"}, {FaultFileSystem::kWrite, EIO, "write EIO"},
    {FaultFileSystem::kWrite, EROFS, "write EROFS"},   {FaultFileSystem::kSync, EIO, "flush EIO"},
    {FaultFileSystem::kSync, ENOSPC, "flush ENOSPC"},  {FaultFileSystem::kRead, EIO, "read EIO"},
};
constexpr Op kOps[] = {Op::kAdd, Op::kPut, Op::kDelete, Op::kBuild};
constexpr const char* kOpNames[] = {"ADD", "PUT", "DELETE", "BUILD"};

void ExpectSound(AddresFile& f, const std::string& where) {
  for (const Finding& finding : f.Check())
    ADD_FAILURE() << where << ": " << finding.file << ": " << finding.message;
}

TEST(IoFaults, RetryAfterTheFaultClearsLosesNothing) {
  for (const FaultCase& fault : kFaults) {
    for (size_t o = 0; o < std::size(kOps); ++o) {
      for (int n = 1;; ++n) {
        std::string where =
            std::string(kOpNames[o]) + ", " + fault.name + " at " + std::to_string(n);
        World w;
        AddresFile f(w.fs, w.clock, w.fatal);
        f.Open();
        ASSERT_EQ(f.error(), 0);
        auto before = Contents(f);
        w.fs.InjectFault({fault.ops, n, fault.sys_errno, /*sticky=*/true, ""});
        auto expected = RunOp(kOps[o], f, before);
        w.fs.ClearFault();
        if (w.fs.injected() == 0) break;  // the operation has fewer than n such services
        EXPECT_EQ(w.handler.asked, 2) << where;
        EXPECT_EQ(w.handler.last.writing, fault.ops != FaultFileSystem::kRead) << where;
        EXPECT_EQ(Contents(f), expected) << where;
        ExpectSound(f, where);
        ASSERT_FALSE(::testing::Test::HasFailure()) << where;
      }
    }
  }
}

TEST(IoFaults, FailEndsInTheFatalReportAndTheNextSessionRepairs) {
  for (const FaultCase& fault : kFaults) {
    for (size_t o = 0; o < std::size(kOps); ++o) {
      for (int n = 1;; ++n) {
        std::string where =
            std::string(kOpNames[o]) + ", " + fault.name + " at " + std::to_string(n);
        World w;
        w.handler.fail = true;
        std::map<int32_t, std::string> before;
        std::map<int32_t, std::string> after;
        bool fatal = false;
        {
          AddresFile f(w.fs, w.clock, w.fatal);
          f.Open();
          ASSERT_EQ(f.error(), 0);
          before = Contents(f);
          w.fs.InjectFault({fault.ops, n, fault.sys_errno, /*sticky=*/true, ""});
          try {
            after = RunOp(kOps[o], f, before);
          } catch (const FatalError& e) {
            fatal = true;
            EXPECT_NE(e.text.find("/mem/ADDRES."), std::string::npos) << where << ": " << e.text;
          }
          w.fs.ClearFault();
        }
        if (w.fs.injected() == 0) break;
        EXPECT_TRUE(fatal) << where << ": a failed access was not reported";
        // The next session: the marker was left, the file set is repaired.
        // A write or flush fails only inside a write operation, which keeps the marker.
        if (fault.ops != FaultFileSystem::kRead) {
          EXPECT_TRUE(w.mem.Exists(SessionMarkerPath(w.mem.FullPath("ADDRES.DAT")))) << where;
        }
        AddresFile g(w.mem, w.clock, w.fatal);
        g.Open();
        if (g.error() == kKeyFileMustBeRebuilt) g.Build();  // a rebuild cut short
        ASSERT_EQ(g.error(), 0) << where;
        ExpectSound(g, where);
        auto now = Contents(g);
        // The cut operation is there wholly or not at all; everything else as it was.
        if (now != before && !after.empty()) {
          EXPECT_EQ(now, after) << where;
        }
        if (after.empty()) {
          for (const auto& [n2, text] : before) {
            if (kOps[o] == Op::kDelete && n2 == 8 && !now.count(8)) {
              continue;
            }
            if (kOps[o] == Op::kPut && n2 == 4) continue;
            EXPECT_EQ(now[n2], text) << where << ": record " << n2;
          }
        }
        ASSERT_FALSE(::testing::Test::HasFailure()) << where;
      }
    }
  }
}

// A cut at the n-th write of an operation (the write never happens, nothing after it runs), for
// every n: the next start, as G_OPENFILES makes it (OPEN; CREATE on 2; BUILD on 46), opens the
// file set sound, with the operation there wholly or not at all.
struct Cut {};

void OpenAsAtStart(AddresFile& g) {
  g.Open();
  if (g.error() == kFileNotFound) g.Create();
  if (g.error() == kKeyFileMustBeRebuilt) g.Build();
}

TEST(Cuts, EveryWriteOfEveryOperation) {
  for (size_t o = 0; o < std::size(kOps); ++o) {
    for (int n = 1;; ++n) {
      std::string where = std::string(kOpNames[o]) + ", cut at write " + std::to_string(n);
      World w;
      std::map<int32_t, std::string> before;
      std::map<int32_t, std::string> after;
      bool cut = false;
      {
        AddresFile f(w.fs, w.clock, w.fatal);
        f.Open();
        ASSERT_EQ(f.error(), 0);
        before = Contents(f);
        w.fs.CrashAtWrite(n, [] { throw Cut{}; });
        try {
          after = RunOp(kOps[o], f, before);
        } catch (const Cut&) {
          cut = true;
        }
        w.fs.CrashAtWrite(0, nullptr);
      }
      if (!cut) break;
      AddresFile g(w.mem, w.clock, w.fatal);
      OpenAsAtStart(g);
      ASSERT_EQ(g.error(), 0) << where;
      ExpectSound(g, where);
      auto now = Contents(g);
      size_t changed = 0;
      for (const auto& [rec, text] : now) changed += !before.count(rec) || before.at(rec) != text;
      for (const auto& [rec, text] : before) changed += !now.count(rec);
      EXPECT_LE(changed, 1u) << where << ": more than the one record of the operation changed";
      now = RunOp(Op::kAdd, g, now);  // and later operations work
      RunOp(Op::kPut, g, now);
      ExpectSound(g, where + ", then again");
      ASSERT_FALSE(::testing::Test::HasFailure()) << where;
    }
  }
}

TEST(Cuts, EveryWriteOfCreate) {
  for (int n = 1;; ++n) {
    std::string where = "CREATE, cut at write " + std::to_string(n);
    platform::MemoryFileSystem mem;
    FaultFileSystem fs(mem);
    platform::FixedClock clock{testing::kNoon};
    ThrowingFatalHandler fatal;
    bool cut = false;
    {
      AddresFile f(fs, clock, fatal);
      fs.CrashAtWrite(n, [] { throw Cut{}; });
      try {
        OpenAsAtStart(f);
      } catch (const Cut&) {
        cut = true;
      }
      fs.CrashAtWrite(0, nullptr);
    }
    if (!cut) break;
    AddresFile g(mem, clock, fatal);
    OpenAsAtStart(g);
    ASSERT_EQ(g.error(), 0) << where;
    ExpectSound(g, where);
    EXPECT_EQ(g.live_count(), 0u) << where;
  }
}

// A fatal error while reading (a key entry for a slot that a cut DELETE marked) ends the session
// abruptly too: the files' closing on the way out keeps the marker, and the next start mends the
// data file and the keys.
TEST(Cuts, AFatalReadLeavesTheMarkerAndTheNextStartMends) {
  World w;
  std::vector<uint8_t>& dat = w.mem.Bytes("ADDRES.DAT");
  dat[testing::SlotAt(3)] |= 0x10;  // what the first write of a DELETE of record 3 leaves
  bool fatal = false;
  {
    AddresFile f(w.mem, w.clock, w.fatal);
    f.Open();
    ASSERT_EQ(f.error(), 0);
    f.Set(Key::BY_LNAME);
    try {
      while (!f.Eof()) f.Next();
    } catch (const FatalError& e) {
      fatal = true;
      EXPECT_EQ(e.error, kKeyFileMustBeRebuilt);
    }
    f.Close();
  }
  ASSERT_TRUE(fatal);
  ASSERT_TRUE(w.mem.Exists(SessionMarkerPath(w.mem.FullPath("ADDRES.DAT"))));
  AddresFile g(w.mem, w.clock, w.fatal);
  g.Open();
  ASSERT_EQ(g.error(), 0);
  ExpectSound(g, "after the mend");
  int read = 0;
  g.Set(Key::BY_LNAME);
  for (g.Next(); g.error() == 0; g.Next()) ++read;
  EXPECT_EQ(read, 10);  // twelve added, 5 deleted, 3 cut away
}

}  // namespace
}  // namespace rollbook::store
