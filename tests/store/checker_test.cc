// AddresFile::Check: one damaged field of a sound file set gives the finding that names it.
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "store/key_file.h"
#include "tests/store/addres_test_util.h"
#include "tests/store/key_test_util.h"

namespace rollbook::store::testing {
namespace {

// One row of the damage table: what is broken, how, and the single finding that must report it.
struct CheckCase {
  const char* what;
  // Runs on an open book and patches raw file bytes, or drops a key entry through ForgetKeyEntry.
  std::function<void(Book&)> damage;
  const char* file;
  const char* message;  // a part of the finding's message
  // Expected value of the finding's own flag: true where the damage shows up as a disagreement
  // with the key files or inside one.
  bool keys_only;
};

// Records 1 to 4 (2 deleted), memo blocks for 1, 3 and 4, block 2 free.
void MakeBook(Book& book) {
  book.Create();
  book.Add("ADAMS", "", "one");
  book.Add("BAKER", "", "two");
  book.Add("CLARK", "", "three");
  book.Add("DAVIS", "", "four");
  // Delete acts on the current record, so record 2 is fetched first. Its slot then heads the free
  // chain, with 1 and 4 as lowest and highest live records.
  book.file->Get(2);
  book.file->Delete();
}

// The data file keeps the record; only its BY_LNAME entry goes. The book is open again on return.
void ForgetKeyEntry(Book& b, uint32_t record) {
  // Drop an entry behind the data file's back: through a second handle on the key file.
  b.file->Close();
  std::unique_ptr<KeyFile> k;
  ASSERT_EQ(KeyFile::Open(b.fs, "ADDRES.K01", DeclOf(Key::BY_LNAME),
                          platform::OpenMode::kReadWriteDenyWrite, b.fatal, &k),
            0);
  // The entries are collected before any removal, so the tree does not change under the walk.
  std::vector<KeyEntry> all = WalkForward(*k);
  for (const KeyEntry& e : all) {
    if (e.record == record) k->Remove(e.value, e.record);
  }
  // The second handle is released before the book opens the same key file again.
  k.reset();
  b.file->Open();
}

// Offsets follow SlotAt: slot 4 starts at 393 + 3 * 149 = 840, its link is at 841 and its data at
// 845, so the X turns DAVIS into XAVIS while the key still holds DAVIS. The link is the memo block
// of a live record but the next free slot of a deleted one, so slot 2 linked to 2 is a loop. An
// empty message matches any finding for that file.
const CheckCase kCases[] = {
    {"slot count beyond the file", [](Book& b) { PutLe32(b.Dat(), kSlots, 6); }, "ADDRES.DAT",
     "counts 6 slots but the file holds 4", false},
    {"deleted count", [](Book& b) { PutLe32(b.Dat(), kDeleted, 0); }, "ADDRES.DAT",
     "counts 0 deleted records but the free chain holds 1", false},
    {"free chain head live", [](Book& b) { PutLe32(b.Dat(), kFreeHead, 3); }, "ADDRES.DAT",
     "slot 3 is on the free chain but not deleted", false},
    {"free chain loop", [](Book& b) { PutLe32(b.Dat(), SlotAt(2) + 1, 2); }, "ADDRES.DAT",
     "loop at slot 2", false},
    {"highest", [](Book& b) { PutLe32(b.Dat(), kHighest, 3); }, "ADDRES.DAT",
     "names 3 as the highest live record, but it is 4", false},
    {"lowest", [](Book& b) { PutLe32(b.Dat(), kLowest, 0); }, "ADDRES.DAT",
     "names 0 as the lowest live record, but it is 1", false},
    {"memo block shared", [](Book& b) { PutLe32(b.Dat(), SlotAt(4) + 1, 3); }, "ADDRES.MEM",
     "block 3 belongs to the memo of record 3 and to the memo of record 4", false},
    {"memo block out of range", [](Book& b) { PutLe32(b.Dat(), SlotAt(1) + 1, 77); }, "ADDRES.MEM",
     "the memo of record 1 leads to block 77, outside the file", false},
    {"memo block lost", [](Book& b) { PutLe32(b.Mem(), 2, 0); }, "ADDRES.MEM",
     "block 2 is neither in a memo nor free", false},
    {"record without entry", [](Book& b) { ForgetKeyEntry(b, 3); }, "ADDRES.K01",
     "record 3 has no entry in key BY_LNAME", true},
    {"entry for a deleted record",
     [](Book& b) {
       // Slot 3 joins the free chain by hand as 3, then 2, with the deleted count at 2, so chain
       // and count agree while the keys still list record 3.
       b.Dat()[SlotAt(3)] = 0x11;
       PutLe32(b.Dat(), SlotAt(3) + 1, 2);
       PutLe32(b.Dat(), kFreeHead, 3);
       PutLe32(b.Dat(), kDeleted, 2);
     },
     "ADDRES.K02", "has an entry for record 3, which holds no record", true},
    {"entry value", [](Book& b) { b.Dat()[SlotAt(4) + 5] = 'X'; }, "ADDRES.K01",
     "the entry of record 4 in key BY_LNAME does not hold its value", true},
    {"key tree", [](Book& b) { b.fs.Bytes("ADDRES.K02")[512] = 9; }, "ADDRES.K02", "", true},
};

TEST(Checker, SoundFileSetHasNoFindings) {
  Book book;
  MakeBook(book);
  EXPECT_TRUE(book.file->Check().empty());
}

TEST(Checker, EachDamageIsNamed) {
  for (const CheckCase& c : kCases) {
    SCOPED_TRACE(c.what);
    Book book;
    MakeBook(book);
    book.file->Close();
    book.file->Open();
    // Byte damage comes after the reopen, so Open sees a sound set and Check meets the change.
    c.damage(book);
    std::vector<Finding> findings = book.file->Check();
    // One damage may cause several findings; a single match is enough and the others are ignored.
    bool found = false;
    for (const Finding& f : findings) {
      if (f.file == c.file && f.message.find(c.message) != std::string::npos) {
        found = true;
        EXPECT_EQ(f.keys_only, c.keys_only) << f.message;
      }
    }
    EXPECT_TRUE(found);
    if (!found) {
      for (const Finding& f : findings) ADD_FAILURE() << f.file << ": " << f.message;
    }
  }
}

TEST(Checker, KeyFindingsAreMendedByARebuild) {
  Book book;
  MakeBook(book);
  ForgetKeyEntry(book, 3);
  std::vector<Finding> findings = book.file->Check();
  // Without a finding the loop below would pass without testing anything.
  ASSERT_FALSE(findings.empty());
  for (const Finding& f : findings) EXPECT_TRUE(f.keys_only) << f.message;
  book.file->Build();
  EXPECT_TRUE(book.file->Check().empty());
}

// Many records, some deleted, names that repeat (equal keys), and damage of every kind at once,
// to both keys and to records on either side of the key check's windows.
std::vector<Finding> ManyDamages(Book& b, uint64_t window) {
  b.Create();
  const char* names[] = {"ADAMS", "BAKER", "BAKER", "CLARK", "DAVIS", "EVANS", "FOX"};
  for (int i = 0; i < 700; ++i) {
    b.Add(names[i % 7], i % 3 == 0 ? "ANN" : "BO", i % 4 == 0 ? "" : "memo " + std::to_string(i));
  }
  for (int32_t r = 30; r <= 700; r += 37) {
    b.file->Get(r);
    b.file->Delete();
  }
  b.file->Close();
  // Two entries behind the data file's back: one dropped from K01, one added twice to K02.
  {
    std::unique_ptr<KeyFile> k;
    EXPECT_EQ(KeyFile::Open(b.fs, "ADDRES.K01", DeclOf(Key::BY_LNAME),
                            platform::OpenMode::kReadWriteDenyWrite, b.fatal, &k),
              0);
    for (const KeyEntry& e : WalkForward(*k)) {
      if (e.record == 300) k->Remove(e.value, e.record);
    }
  }
  {
    std::unique_ptr<KeyFile> k;
    EXPECT_EQ(KeyFile::Open(b.fs, "ADDRES.K02", DeclOf(Key::BY_FNAME),
                            platform::OpenMode::kReadWriteDenyWrite, b.fatal, &k),
              0);
    for (const KeyEntry& e : WalkForward(*k)) {
      if (e.record == 5) k->Insert(e.value, 6);  // record 6 entered twice, once with 5's value
    }
  }
  std::vector<uint8_t>& dat = b.Dat();
  for (uint32_t r : {1u, 17u, 333u, 650u, 699u}) dat[SlotAt(r) + 6] = 'Q';  // values changed
  PutLe32(dat, SlotAt(41) + 1, Le32(dat, SlotAt(42) + 1));                  // a memo block shared
  PutLe32(dat, SlotAt(100) + 1, 99999);                                     // a memo out of range
  dat[SlotAt(200)] = 0x11;  // deleted, off the free chain
  b.file->Open();
  EXPECT_EQ(b.file->error(), 0);
  return b.file->Check(window);
}

std::string Text(const std::vector<Finding>& findings) {
  std::string out;
  for (const Finding& f : findings) {
    out += f.file + ": " + f.message + (f.keys_only ? " [keys]" : "") + "\n";
  }
  return out;
}

// The findings, and their order, are those the checker gave when it held the whole set in
// memory (checker_many_damages.txt), whatever the window of the key check.
TEST(Checker, ManyDamagesAreFoundAsBefore) {
  std::ifstream in(std::string(ROLLBOOK_STORE_TEST_DIR) + "/checker_many_damages.txt");
  std::stringstream expected;
  expected << in.rdbuf();
  ASSERT_FALSE(expected.str().empty());
  for (uint64_t window : {uint64_t{1} << 21, uint64_t{1}, uint64_t{64}, uint64_t{333}}) {
    Book book;
    EXPECT_EQ(Text(ManyDamages(book, window)), expected.str()) << "window " << window;
  }
}

TEST(Checker, ClosedFileSet) {
  Book book;
  // The set was never created or opened; Check reports that instead of returning an empty,
  // sound-looking list.
  std::vector<Finding> findings = book.file->Check();
  ASSERT_EQ(findings.size(), 1u);
  EXPECT_EQ(findings[0].message, "the file set is not open");
}

}  // namespace
}  // namespace rollbook::store::testing
