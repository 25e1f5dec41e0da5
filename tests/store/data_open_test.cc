// Opening a data file: the failure table in order (returned or fatal), the create attribute
// repair, the name rules, and the companion files.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "store/errors.h"
#include "store/file_name.h"
#include "tests/store/addres_test_util.h"

namespace rollbook::store::testing {
namespace {

// A closed file set of one record with a memo.
void MakeClosedBook(Book& book) {
  // The set is closed before a test damages it, so the next Open has to read the damaged bytes. It
  // holds one record, which makes the data file 393 + 149 = 542 bytes long.
  book.Create();
  book.Add("SMITH", "JOHN", "NOTE");
  book.file->Close();
}

using Damage = std::function<void(std::vector<uint8_t>&)>;
// With fatal set, Open must end in the fatal report with this error; otherwise it returns and
// leaves the number in error().
struct OpenCase {
  const char* what;
  Damage damage;
  int error;
  bool fatal;
};

void OrAttr(std::vector<uint8_t>& d, uint16_t bits) { PutLe16(d, 2, Le16(d, 2) | bits); }
void ClearAttr(std::vector<uint8_t>& d, uint16_t bits) {
  PutLe16(d, 2, static_cast<uint16_t>(Le16(d, 2) & ~bits));
}

// Rows whose name says "before" carry two faults at once, and the expected error shows which check
// must come first. The remaining rows damage one thing in an otherwise good file, so a reordering
// of the checks in Open shows up only in the double ones.
const OpenCase kOpenCases[] = {
    {"short header", [](auto& d) { d.resize(84); }, 36, true},
    {"signature", [](auto& d) { d[1] = '4'; }, 36, true},
    {"signature before no-open bit",
     [](auto& d) {
       // The bad signature must win: a fatal 36, not the returned 27 that the no-open bit gives by
       // itself.
       d[0] = 'X';
       OrAttr(d, 0x10);
     },
     36, true},
    {"enciphered header", [](auto& d) { OrAttr(d, 0x02); }, 47, true},
    {"enciphered data", [](auto& d) { OrAttr(d, 0x04); }, 47, true},
    {"cipher bit before no-open bit", [](auto& d) { OrAttr(d, 0x14); }, 47, true},
    {"no-open bit", [](auto& d) { OrAttr(d, 0x10); }, 27, false},
    {"no-open bit before layout",
     [](auto& d) {
       // Here the no-open bit wins over the wrong slot length, so the caller gets 27 back instead
       // of a fatal 47.
       OrAttr(d, 0x10);
       PutLe16(d, 19, 150);
     },
     27, false},
    {"no memo bit", [](auto& d) { ClearAttr(d, 0x08); }, 47, true},
    {"no reuse bit", [](auto& d) { ClearAttr(d, 0x20); }, 47, true},
    {"slot length", [](auto& d) { PutLe16(d, 19, 150); }, 47, true},
    {"key count", [](auto& d) { d[4] = 3; }, 47, true},
    {"field descriptors past the end", [](auto& d) { PutLe16(d, 13, 60000); }, 47, true},
    {"key descriptor cut short", [](auto& d) { d.resize(330); }, 38, true},
    {"key components past the end",
     [](auto& d) {
       // 338 is the component count of the second key. 200 components of 6 bytes would run to 338
       // + 19 + 1200 = 1557, far past the end at 393.
       d[338] = 200;
       d.resize(393);
     },
     38, true},
    {"key length", [](auto& d) { d[301 + 18] = 44; }, 42, true},
    {"key attributes", [](auto& d) { d[338 + 17] = 0x20; }, 42, true},
    {"key attributes before memo length",
     [](auto& d) {
       // 318 is the attribute byte of the first key, 301 + 17. The key check must come before the
       // memo length check, which would give 47.
       d[318] = 0x70;
       PutLe16(d, 67, 200);
     },
     42, true},
    {"memo length", [](auto& d) { PutLe16(d, 67, 200); }, 47, true},
    {"record area inside the descriptors", [](auto& d) { PutLe32(d, 21, 300); }, 36, true},
};

TEST(DataOpen, FailureTableInOrder) {
  for (const OpenCase& c : kOpenCases) {
    SCOPED_TRACE(c.what);
    Book book;
    MakeClosedBook(book);
    c.damage(book.Dat());
    // The copy is taken after the damage, so the last check compares with what Open was given, not
    // with the sound file.
    std::vector<uint8_t> before = book.Dat();
    if (c.fatal) {
      ExpectFatal([&] { book.file->Open(); }, c.error, "/mem/ADDRES.DAT");
    } else {
      book.file->Open();
      EXPECT_EQ(book.file->error(), c.error);
    }
    EXPECT_FALSE(book.file->is_open());
    EXPECT_EQ(book.Dat(), before);  // a refused file is not changed
  }
}

// Unlike most damage to the data file's own header, these faults all come back through error(), so
// the caller can act on them: 2 leads to a Create and 46 to a Build.
TEST(DataOpen, CompanionFilesFailAndCloseEverything) {
  struct Case {
    const char* what;
    std::function<void(Book&)> damage;
    int error;
  };
  const Case cases[] = {
      {"memo signature", [](Book& b) { b.Mem()[1] = '4'; }, 60},
      {"memo short", [](Book& b) { b.Mem().resize(5); }, 60},
      // Not "file not found": that would have the program create an empty set over the records.
      {"memo missing", [](Book& b) { b.fs.Remove("ADDRES.MEM"); }, 60},
      {"key 2 missing", [](Book& b) { b.fs.Remove("ADDRES.K02"); }, 46},
      {"key 1 short header", [](Book& b) { b.fs.Bytes("ADDRES.K01").resize(20); }, 38},
      {"key entry length", [](Book& b) { b.fs.Bytes("ADDRES.K01")[31] = 48; }, 27},
      {"data missing", [](Book& b) { b.fs.Remove("ADDRES.DAT"); }, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Book book;
    MakeClosedBook(book);
    c.damage(book);
    book.file->Open();
    EXPECT_EQ(book.file->error(), c.error);
    EXPECT_FALSE(book.file->is_open());
    // A fault in one file must also close those opened before it, or their handles would stay
    // behind.
    EXPECT_TRUE(book.fs.OpenFiles().empty());
  }
}

TEST(DataOpen, OpenStateAndAlreadyOpen) {
  Book book;
  MakeClosedBook(book);
  book.file->Open();
  ASSERT_EQ(book.file->error(), 0);
  // A fresh open has no current record, and both end tests are true although the file holds one.
  EXPECT_EQ(book.file->Pointer(), 0);
  EXPECT_TRUE(book.file->Eof());
  EXPECT_TRUE(book.file->Bof());
  // The second Open fails with 51 but must not disturb the open file set.
  book.file->Open();
  EXPECT_EQ(book.file->error(), 51);
  EXPECT_TRUE(book.file->is_open());
  EXPECT_EQ(book.file->error_text(), "FILE ALREADY OPEN");
}

// Open does not create a missing set by itself; it reports 2 and leaves that choice to the caller.
TEST(DataOpen, MissingDataFileReturnsFileNotFound) {
  Book book;
  book.file->Open();
  EXPECT_EQ(book.file->error(), 2);
  EXPECT_EQ(book.file->error_text(), "FILE NOT FOUND");
  EXPECT_FALSE(book.file->is_open());
}

TEST(DataOpen, CreateAttributeIsPutBackWithoutANewStamp) {
  Book book;
  MakeClosedBook(book);
  // Clearing 0x80 turns the attribute word 0x00A8 into 0x0028.
  ClearAttr(book.Dat(), 0x80);
  std::vector<uint8_t> before = book.Dat();
  book.clock.Set({2026, 4, 1, 8, 0, 0, 0});
  book.file->Open();
  ASSERT_EQ(book.file->error(), 0);
  EXPECT_EQ(Le16(book.Dat(), 2), 0x00A8);
  // The low byte of the word comes first, so the repair may change byte 2 alone. The clock was
  // moved to April, so a new stamp would make the comparison fail.
  before[2] = 0xA8;
  EXPECT_EQ(book.Dat(), before);
}

TEST(DataOpen, SecondWriterGetsTheFileReadOnly) {
  Book book;
  MakeClosedBook(book);
  book.file->Open();
  ASSERT_EQ(book.file->error(), 0);
  std::unique_ptr<AddresFile> second = book.NewFile();
  second->Open();
  // 67 is a notice rather than a failure: the set is open and readable, and the Get below resets
  // the error to 0.
  EXPECT_EQ(second->error(), 67);
  EXPECT_EQ(second->error_text(), "FILE OPENED READ-ONLY");
  ASSERT_TRUE(second->is_open());
  EXPECT_TRUE(second->read_only());
  second->Get(1);
  EXPECT_EQ(second->error(), 0);
  EXPECT_EQ(std::string(TrimRight(View(second->ADD.LNAME))), "SMITH");
  // Nothing is written through a read-only file set.
  std::vector<uint8_t> dat = book.Dat(), mem = book.Mem();
  // Record 1 is still current from the Get, so error 5 comes from the read-only state and not from
  // a lack of a record.
  second->Put();
  EXPECT_EQ(second->error(), 5);
  second->Delete();
  EXPECT_EQ(second->error(), 5);
  second->Add();
  EXPECT_EQ(second->error(), 5);
  EXPECT_EQ(book.Dat(), dat);
  EXPECT_EQ(book.Mem(), mem);
}

// resolved is compared only when error is 0; in the refused rows it is just a filler.
struct NameCase {
  const char* name;
  int error;
  const char* resolved;
};
// A missing extension or a bare dot becomes .DAT, and a dot in a directory name does not count as
// one. Reserved extensions are refused in either case of letters.
const NameCase kNames[] = {
    {"ADDRES.DAT", 0, "ADDRES.DAT"},
    {"ADDRES", 0, "ADDRES.DAT"},
    {"ADDRES.", 0, "ADDRES.DAT"},
    {"dir.x/ADDRES", 0, "dir.x/ADDRES.DAT"},
    {"ADDRES.TXT", 0, "ADDRES.TXT"},
    {"ADDRES.K10", 0, "ADDRES.K10"},  // a second digit of 0 is not a key file's
    {"ADDRES.K0A", 0, "ADDRES.K0A"},
    {"ADDRES.MEM", 66, ""},
    {"ADDRES.mem", 66, ""},
    {"ADDRES.M00", 66, ""},
    {"ADDRES.LOG", 66, ""},
    {"ADDRES.T00", 66, ""},
    {"ADDRES.K01", 66, ""},
    {"ADDRES.K99", 66, ""},
    {"ADDRES.I05", 66, ""},
    {"ADDRES.JNL", 66, ""},  // this program's companions: a data file would be written over
    {"ADDRES.run", 66, ""},
    {"ADDRES.BLD", 66, ""},
    {"ADDRES.KTP", 66, ""},
    {"", 45, ""},
    {"dir/", 45, ""},
    {"..", 45, ""},
    {".", 45, ""},
};

TEST(DataOpen, NameRules) {
  for (const NameCase& c : kNames) {
    std::string resolved;
    EXPECT_EQ(ResolveDataName(c.name, &resolved), c.error) << c.name;
    if (c.error == 0) {
      EXPECT_EQ(resolved, c.resolved) << c.name;
    }
  }
  std::string long_name(300, 'A');
  std::string resolved;
  EXPECT_EQ(ResolveDataName(long_name, &resolved), 45);
  // The explicit length 7 keeps the zero byte inside the string; without it the name would end at
  // "AD" and be acceptable.
  EXPECT_EQ(ResolveDataName(std::string("AD\0DRES", 7), &resolved), 45);
  EXPECT_EQ(WithExtension("/d/ADDRES.DAT", ".MEM"), "/d/ADDRES.MEM");
  // The dot belongs to the directory, so the extension is appended and nothing is cut off.
  EXPECT_EQ(WithExtension("/d.x/ADDRES", ".MEM"), "/d.x/ADDRES.MEM");
}

// The constructor accepts any name; the error appears at Open or Create, and no file may be made
// before the name has passed.
TEST(DataOpen, NameErrorsReachOpenAndCreateWithoutFiles) {
  Book book;
  AddresFile bad_ext(book.fs, book.clock, book.fatal, "BOOK.K01");
  bad_ext.Create();
  EXPECT_EQ(bad_ext.error(), 66);
  AddresFile bad_name(book.fs, book.clock, book.fatal, "");
  bad_name.Open();
  EXPECT_EQ(bad_name.error(), 45);
  bad_name.Create();
  EXPECT_EQ(bad_name.error(), 45);
  EXPECT_TRUE(book.fs.Paths().empty());

  AddresFile other(book.fs, book.clock, book.fatal, "PEOPLE");
  other.Create();
  ASSERT_EQ(other.error(), 0);
  EXPECT_EQ(other.data_path(), "/mem/PEOPLE.DAT");
  EXPECT_EQ(other.memo_path(), "/mem/PEOPLE.MEM");
  EXPECT_EQ(other.key_path(Key::BY_FNAME), "/mem/PEOPLE.K02");
  // PEOPLE.RUN: the session marker, there while the file set is open for writing.
  EXPECT_EQ(book.fs.Paths(),
            (std::vector<std::string>{"/mem/PEOPLE.DAT", "/mem/PEOPLE.K01", "/mem/PEOPLE.K02",
                                      "/mem/PEOPLE.MEM", "/mem/PEOPLE.RUN"}));
}

// Create is called without a Close. The sizes 393 and 6 are those of a new set, so both the record
// and its memo are gone.
TEST(DataOpen, CreateReplacesAnOpenFileSet) {
  Book book;
  book.Create();
  book.Add("SMITH", "", "MEMO");
  book.file->Create();
  ASSERT_EQ(book.file->error(), 0);
  EXPECT_EQ(book.Dat().size(), 393u);
  EXPECT_EQ(book.Mem().size(), 6u);
  EXPECT_EQ(book.file->slot_count(), 0u);
}

}  // namespace
}  // namespace rollbook::store::testing
