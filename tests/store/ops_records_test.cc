// GET, ADD, PUT, DELETE, CLEARBUF, implicit opens, write-through, and the fatal reports of
// damaged files and failed writes.
#include <gtest/gtest.h>

#include <cerrno>
#include <climits>
#include <functional>
#include <string>
#include <vector>

#include "platform/critical_error.h"
#include "platform/testing/fault_file_system.h"
#include "platform/testing/fixed_clock.h"
#include "store/errors.h"
#include "store/operations.h"
#include "store/testing/throwing_fatal_handler.h"
#include "tests/store/addres_test_util.h"

namespace rollbook::store::testing {
namespace {

// A refused GET sets error 35, leaves the record buffer as it was and makes nothing current, so
// Pointer() reads 0. The next successful GET clears both the error and its text.
TEST(OpsRecords, GetRefusesNumbersThatHoldNoRecord) {
  Book book;
  book.Create();
  book.file->Get(1);
  EXPECT_EQ(book.file->error(), 35);  // no live records at all
  book.Add("A");
  book.Add("B");
  book.file->Get(2);
  book.file->Delete();
  // Puts a known name in the buffer, so a failed GET that overwrote it would show.
  book.Fill("KEPT");
  // With two slots and the second deleted: 0 and -1 lie below the first record, 2 is the deleted
  // slot, 3 is one past the end, and INT32_MAX is the largest number the argument can hold.
  for (int32_t n : {0, -1, 2, 3, INT32_MAX}) {
    book.file->Get(n);
    EXPECT_EQ(book.file->error(), 35) << n;
    EXPECT_EQ(book.file->error_text(), "RECORD NOT FOUND");
    EXPECT_EQ(book.Lname(), "KEPT") << n;
    EXPECT_EQ(book.file->Pointer(), 0) << n;
  }
  book.file->Get(1);
  EXPECT_EQ(book.file->error(), 0);
  EXPECT_EQ(book.file->error_text(), "");
  EXPECT_EQ(book.Lname(), "A");
}

// NEXT keeps its own place in the key. After A, a GET of record 3 shows C, yet the following NEXT
// returns B; had GET moved the sequence, it would have gone on from C.
TEST(OpsRecords, GetLeavesTheSequenceAlone) {
  Book book;
  book.Create();
  book.Add("A");
  book.Add("B");
  book.Add("C");
  SET(*book.file, Key::BY_LNAME);
  NEXT(*book.file);
  GET(*book.file, 3);
  EXPECT_EQ(book.Lname(), "C");
  NEXT(*book.file);
  EXPECT_EQ(book.Lname(), "B");
}

TEST(OpsRecords, PutAndDeleteNeedACurrentRecord) {
  Book book;
  book.Create();
  book.Add("A");
  // ADD leaves its record current, so the set is closed and opened again to reach a state with no
  // current record.
  book.file->Close();
  book.file->Open();
  book.file->Put();
  EXPECT_EQ(book.file->error(), 33);  // right after OPEN
  SET(*book.file, Key::BY_LNAME);
  NEXT(*book.file);
  NEXT(*book.file);  // fails: nothing current
  book.file->Put();
  EXPECT_EQ(book.file->error(), 33);
  book.file->Delete();
  EXPECT_EQ(book.file->error(), 33);
}

// The new name is chosen for its order: BROWN sorts before JONES and SMITH after it. The first
// NEXT therefore finds record 1 only if its last-name entry moved with the change. Closing and
// reopening first makes the check read what was stored, not what the session still held.
TEST(OpsRecords, PutRewritesRecordMemoAndKeys) {
  Book book;
  book.Create();
  book.Add("SMITH", "ANN", "old memo");
  book.Add("JONES", "BOB");
  book.file->Get(1);
  Assign(book.file->ADD.LNAME, "BROWN");
  Assign(book.file->COMMENTS, "new memo");
  book.file->Put();
  ASSERT_EQ(book.file->error(), 0);
  EXPECT_EQ(book.file->Pointer(), 1);
  book.file->Close();
  book.file->Open();
  SET(*book.file, Key::BY_LNAME);
  NEXT(*book.file);
  EXPECT_EQ(book.Lname(), "BROWN");
  EXPECT_EQ(book.Memo(), "new memo");
  EXPECT_EQ(book.fs.Bytes("ADDRES.DAT")[SlotAt(1)], 0x05);
  book.ExpectClean();
}

// The default direction blanks to spaces, 1 fills with the highest values and -1 with the lowest.
// Text becomes 0xFF or zero bytes, while numbers go to the ends of their own range.
TEST(OpsRecords, ClearBufDirections) {
  Book book;
  AddresFile& f = *book.file;
  book.Fill("X", "Y", "(123)456-7890", "memo");
  CLEARBUF(f);
  EXPECT_EQ(f.ADD, AddressRecord());
  EXPECT_EQ(View(f.COMMENTS), std::string(210, ' '));
  CLEARBUF(f, 1);
  EXPECT_EQ(View(f.ADD.MISCELLANEOU), std::string(30, '\xFF'));
  EXPECT_EQ(f.ADD.BIRTHDATE, 2147483647);
  EXPECT_EQ(View(f.COMMENTS), std::string(210, '\xFF'));
  CLEARBUF(f, -1);
  EXPECT_EQ(View(f.ADD.LNAME), std::string(15, '\0'));
  // The lowest number is the negated highest one, which is one above INT32_MIN.
  EXPECT_EQ(f.ADD.BIRTHDATE, -2147483647);
  EXPECT_EQ(View(f.COMMENTS), std::string(210, '\0'));
}

TEST(OpsRecords, ImplicitOpens) {
  Book book;
  book.Create();
  book.Add("A");
  book.file->Close();
  book.file->Get(1);
  EXPECT_TRUE(book.file->is_open());
  EXPECT_EQ(book.Lname(), "A");
  // The set is closed again so that ADD, too, has to open it; Pointer() of 2 shows that it
  // appended after the existing record.
  book.file->Close();
  book.Fill("B");
  book.file->Add();
  EXPECT_EQ(book.file->error(), 0);
  EXPECT_EQ(book.file->Pointer(), 2);
  book.file->Close();

  // Removed while the set is closed, so the open inside the next call is what fails. The fatal
  // text names the calling operation, and GET's wording differs from that of SET and ADD.
  book.fs.Remove("ADDRES.K01");
  ExpectFatal([&] { book.file->Set(Key::BY_LNAME); }, 46, "ERROR IN SET");
  ExpectFatal([&] { book.file->Add(); }, 46, "ERROR IN ADD");
  book.fs.Remove("ADDRES.DAT");
  ExpectFatal([&] { book.file->Get(1); }, 2, "ERROR FROM GET");
}

// One flush commits a change: the change log's. The four files are flushed at checkpoints only.
TEST(OpsRecords, EveryChangeIsCommittedByOneFlush) {
  platform::MemoryFileSystem memory;
  platform::FaultFileSystem fs(memory);
  platform::FixedClock clock(kNoon);
  ThrowingFatalHandler fatal;
  AddresFile f(fs, clock, fatal);
  f.Create();
  Assign(f.ADD.LNAME, "JONES");
  f.Add();  // the first change of a session fits the log to the files
  // The unary plus turns each lambda into a plain function pointer; without it the three have
  // different types and cannot share one braced list. The order matters: PUT and DELETE act on the
  // record that ADD has just left current.
  for (auto op : {+[](AddresFile& a) { a.Add(); }, +[](AddresFile& a) { a.Put(); },
                  +[](AddresFile& a) { a.Delete(); }}) {
    Assign(f.ADD.LNAME, "SMITH");
    uint64_t before = fs.syncs();
    op(f);
    ASSERT_EQ(f.error(), 0);
    EXPECT_EQ(fs.syncs() - before, 1u);
  }
  // A clean close flushes the four files and resets the log.
  uint64_t before = fs.syncs();
  f.Close();
  EXPECT_EQ(fs.syncs() - before, 5u);
  // The log was reset for the files as they are: the next session's first change needs no
  // checkpoint to fit it to them.
  f.Open();
  before = fs.syncs();
  f.Add();
  EXPECT_EQ(fs.syncs() - before, 1u);
  // A close with nothing logged since its checkpoint flushes nothing.
  f.Close();
  f.Open();
  // Counted from after the open, so only the close is measured.
  before = fs.syncs();
  f.Close();
  EXPECT_EQ(fs.syncs() - before, 0u);
}

// The system's EIO reaches the caller as error 31, with the full path of the failing file in the
// text, for a write during ADD as well as for a flush during CLOSE.
TEST(OpsRecords, FailedWriteIsFatalWithPathAndSystemNumber) {
  platform::MemoryFileSystem memory;
  platform::FaultFileSystem fs(memory);
  platform::FixedClock clock(kNoon);
  ThrowingFatalHandler fatal;
  AddresFile f(fs, clock, fatal);
  f.Create();
  // Armed after CREATE, so that CREATE's own writes to the data file cannot use it up.
  fs.InjectFault({platform::FaultFileSystem::kWrite, 1, EIO, false, "ADDRES.DAT"});
  Assign(f.ADD.LNAME, "SMITH");
  ExpectFatal([&] { f.Add(); }, 31, "/mem/ADDRES.DAT :31");
  f.Close();
  f.Open();
  Assign(f.ADD.LNAME, "JONES");
  f.Add();
  // ADD flushes just the log, so a flush fault on a key file shows at the close, whose checkpoint
  // flushes all four files.
  fs.InjectFault({platform::FaultFileSystem::kSync, 1, EIO, false, "ADDRES.K02"});
  ExpectFatal([&] { f.Close(); }, 31, "/mem/ADDRES.K02 :31");
}

TEST(OpsRecords, FullDiskIsAskedAboutAndTheRetriedAddSucceeds) {
  // Declared ahead of the file system that is given its address: locals are destroyed in reverse
  // order, so the handler outlives it.
  struct RetryOnce final : platform::CriticalErrorHandler {
    int asked = 0;
    platform::CriticalAction Handle(const platform::CriticalError& e) override {
      ++asked;
      EXPECT_EQ(e.type, platform::CriticalType::kDiskFull);
      return platform::CriticalAction::kRetry;
    }
  } handler;
  platform::MemoryFileSystem memory;
  platform::FaultFileSystem fs(memory);
  fs.set_critical_handler(&handler);
  platform::FixedClock clock(kNoon);
  ThrowingFatalHandler fatal;
  AddresFile f(fs, clock, fatal);
  f.Create();
  fs.InjectFault({platform::FaultFileSystem::kWrite, 2, ENOSPC, false, "ADDRES.DAT"});
  Assign(f.ADD.LNAME, "SMITH");
  f.Add();
  EXPECT_EQ(f.error(), 0);
  // Asked once means the retried write went through; a second failure would have asked again.
  EXPECT_EQ(handler.asked, 1);
  // The write failed partway through an ADD, so the whole set is checked as well as the record:
  // the retry must leave neither a doubled nor a half-made entry.
  EXPECT_TRUE(f.Check().empty());
  f.Get(1);
  EXPECT_EQ(std::string(TrimRight(View(f.ADD.LNAME))), "SMITH");
}

// Each kind of damage gets past OPEN with error 0 and is fatal only when an operation meets it.
// The report names the file at fault, and the data file must stay byte for byte as it was.
TEST(OpsRecords, DamagedDataFileWhileWorking) {
  struct Case {
    const char* what;
    std::function<void(Book&)> damage;
    std::function<void(Book&)> act;
    int error;
    const char* text;
  };
  // Two records are stored, so a slot count of 5 makes record 4 look valid although the file has
  // no bytes for it. That gives fatal 36, not the plain error 35 of a number beyond the count.
  const Case cases[] = {
      {"slot count beyond the file: read", [](Book& b) { PutLe32(b.Dat(), kSlots, 5); },
       [](Book& b) { b.file->Get(4); }, 36, "/mem/ADDRES.DAT"},
      {"slot count beyond the file: append", [](Book& b) { PutLe32(b.Dat(), kSlots, 5); },
       [](Book& b) { b.Add("NEW"); }, 36, "/mem/ADDRES.DAT"},
      {"record cut short", [](Book& b) { b.Dat().resize(SlotAt(2) + 20); },
       [](Book& b) { b.file->Get(2); }, 36, "/mem/ADDRES.DAT"},
      {"key entry for a deleted slot", [](Book& b) { b.Dat()[SlotAt(1)] = 0x11; },
       [](Book& b) {
         // A sorts first, so the first NEXT lands on the entry for slot 1, which the data file now
         // marks as deleted. The key file is the one reported, with error 46.
         b.file->Set(Key::BY_LNAME);
         b.file->Next();
       },
       46, "/mem/ADDRES.K01"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Book book;
    book.Create();
    book.Add("A");
    book.Add("B");
    book.file->Close();
    c.damage(book);
    book.file->Open();
    ASSERT_EQ(book.file->error(), 0);
    // A copy, because Dat() gives access to the live bytes; a reference would compare the file
    // with itself.
    std::vector<uint8_t> before = book.Dat();
    ExpectFatal([&] { c.act(book); }, c.error, c.text);
    EXPECT_EQ(book.Dat(), before);
  }
}

// A free chain head is used only if it leads to a deleted slot. Following head 1 would write B
// over the live record A, and 99 lies far beyond the single slot in the file. In both cases ADD
// appends as record 2 and carries on without an error.
TEST(OpsRecords, UntrustedFreeChainHeadIsLeftAndTheAddAppends) {
  for (uint32_t head : {1u, 99u}) {  // a live slot; a slot past the end
    SCOPED_TRACE(head);
    Book book;
    book.Create();
    book.Add("A");
    book.file->Close();
    PutLe32(book.Dat(), kFreeHead, head);
    book.file->Open();
    EXPECT_EQ(book.Add("B"), 2);
    // The bad head stays in the header as found, and slot 1 keeps its live mark.
    EXPECT_EQ(Le32(book.Dat(), kFreeHead), head);
    EXPECT_EQ(book.Dat()[SlotAt(1)], 0x01);
  }
}

}  // namespace
}  // namespace rollbook::store::testing
