// Thousands of random adds, changes and deletes against a plain in-memory model: after every step
// the checker finds nothing, and reading in key order gives the model's order. At the end a key
// rebuild gives key files equal entry for entry to what the inserts produced.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <map>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "store/key_file.h"
#include "store/operations.h"
#include "tests/store/addres_test_util.h"
#include "tests/store/key_test_util.h"

namespace rollbook::store::testing {
namespace {

// Runs one AddresFile on an in-memory file system beside a map from record number to Person, and
// treats the map as the truth. Expected orders are computed from the map, while actual orders come
// from SET and NEXT or straight from the key files. The random test updates the map only after the
// file has accepted a change, then runs the checker, so a fault shows at the step that made it.
// Both tests end with a rebuild that must give back the order read before it.
struct Person {
  // random_person fills these by position; all four are strings, so a changed order would still
  // compile.
  std::string lname, fname, phone, memo;
};

// The cast to unsigned char is needed because toupper is undefined for negative char values.
std::string Upper(std::string s) {
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}
// `s` must not be longer than `n`, or the unsigned subtraction wraps and the string constructor
// throws. The longest last name here is 11 characters, as in MACDONALD39, against 15.
std::string Pad(const std::string& s, size_t n) { return s + std::string(n - s.size(), ' '); }

// The records of `model` in the order of `key`, blank-keyed records left out.
std::vector<uint32_t> ModelOrder(const std::map<uint32_t, Person>& model, Key key) {
  std::vector<std::tuple<std::string, uint32_t>> rows;
  for (const auto& [n, p] : model) {
    if (p.lname.empty() && p.fname.empty() && p.phone.empty()) continue;
    std::string l = Pad(Upper(p.lname), 15), f = Pad(Upper(p.fname), 15);
    std::string value = (key == Key::BY_LNAME ? l + f : f + l) + Pad(p.phone, 13);
    rows.emplace_back(value, n);
  }
  // Equal values fall back to the record number, so "smith" in record 9 sorts before "SMITH" in
  // record 12 when first name and phone agree.
  std::sort(rows.begin(), rows.end());
  std::vector<uint32_t> out;
  for (const auto& r : rows) out.push_back(std::get<1>(r));
  return out;
}

std::vector<uint32_t> FileOrder(AddresFile& f, Key key) {
  std::vector<uint32_t> out;
  SET(f, key);
  // POINTER is read only while ERRCODE is 0. The walk overwrites the record buffer and leaves the
  // sequence past its end.
  for (NEXT(f); ERRCODE(f) == 0; NEXT(f)) out.push_back(static_cast<uint32_t>(POINTER(f)));
  return out;
}

std::vector<KeyEntry> KeyEntries(Book& book, Key key) {
  std::unique_ptr<KeyFile> k;
  int rc = KeyFile::Open(book.fs, book.file->key_path(key), DeclOf(key),
                         platform::OpenMode::kReadOnly, book.fatal, &k);
  EXPECT_EQ(rc, 0);
  // A failed open gives an empty list, not a null dereference.
  return k ? WalkForward(*k) : std::vector<KeyEntry>{};
}

TEST(OpsModel, RandomChangesKeepEveryFileSound) {
  Book book;
  book.Create();
  AddresFile& f = *book.file;
  std::mt19937 rng(20260305);
  // Gives 0 to n - 1; `n` must not be 0, which is why an empty model skips the draw of `op`.
  auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
  const char* lnames[] = {"",      "smith", "SMITH",  "Smith", "JONES",     "brown",
                          "Adams", "ZED",   "O'NEIL", "Lee",   "MACDONALD", "Ng"};
  const char* fnames[] = {"", "ANN", "bob", "Carl", "DORA", "eve"};
  const char* phones[] = {"", "(416)555-1234", "(905)555-0000"};
  auto random_person = [&]() {
    // The limits 12, 6 and 3 are the lengths of the lists above and must change with them.
    Person p{lnames[pick(12)], fnames[pick(6)], phones[pick(3)], ""};
    if (pick(3) > 0) p.memo = std::string(1 + pick(210), static_cast<char>('a' + pick(26)));
    if (pick(2) == 0) p.lname += std::to_string(pick(40));  // many distinct values too
    return p;
  };
  std::map<uint32_t, Person> model;
  const int kSteps = 2000;
  for (int step = 0; step < kSteps; ++step) {
    SCOPED_TRACE(step);
    int op = model.empty() ? 0 : pick(10);
    // Six draws in ten add, two change and two delete, so the file grows by about 0.4 records a
    // step, to some 800 at the end.
    if (op < 6) {  // add
      Person p = random_person();
      book.Fill(p.lname, p.fname, p.phone, p.memo);
      ADD(f);
      ASSERT_EQ(ERRCODE(f), 0);
      uint32_t n = static_cast<uint32_t>(POINTER(f));
      // A reused number passes, because a delete has erased it from the model; a number still live
      // fails.
      ASSERT_EQ(model.count(n), 0u);
      model[n] = p;
    } else {
      auto it = model.begin();
      std::advance(it, pick(static_cast<int>(model.size())));
      GET(f, static_cast<int32_t>(it->first));
      ASSERT_EQ(ERRCODE(f), 0);
      ASSERT_EQ(book.Lname(), it->second.lname);
      ASSERT_EQ(book.Memo(), it->second.memo);
      if (op < 8) {  // change some fields
        Person p = random_person();
        // Half the changes keep the last name and half keep the memo, so PUT also meets unchanged
        // parts.
        if (pick(2)) p.lname = it->second.lname;
        if (pick(2)) p.memo = it->second.memo;
        Assign(f.ADD.LNAME, p.lname);
        Assign(f.ADD.FNAME, p.fname);
        Assign(f.ADD.PHONE, p.phone);
        Assign(f.COMMENTS, p.memo);
        PUT(f);
        ASSERT_EQ(ERRCODE(f), 0);
        it->second = p;
      } else {
        DELETE(f);
        ASSERT_EQ(ERRCODE(f), 0);
        model.erase(it);
      }
    }
    {
      std::vector<Finding> findings = f.Check();
      ASSERT_TRUE(findings.empty()) << findings[0].file << ": " << findings[0].message;
    }
    if (step % 250 == 0) {
      ASSERT_EQ(FileOrder(f, Key::BY_LNAME), ModelOrder(model, Key::BY_LNAME));
    }
  }
  // Blank-keyed records count here, though both orders leave them out.
  EXPECT_EQ(f.live_count(), model.size());
  EXPECT_EQ(FileOrder(f, Key::BY_LNAME), ModelOrder(model, Key::BY_LNAME));
  EXPECT_EQ(FileOrder(f, Key::BY_FNAME), ModelOrder(model, Key::BY_FNAME));
  std::vector<uint8_t>& k1 = book.fs.Bytes("ADDRES.K01");
  EXPECT_GE(k1[33] | k1[34] << 8, 3) << "the trees should be at least three levels high";

  Pairs before_l = AsPairs(KeyEntries(book, Key::BY_LNAME));
  Pairs before_f = AsPairs(KeyEntries(book, Key::BY_FNAME));
  // Copies, since references would compare the files with themselves after the rebuild.
  std::vector<uint8_t> dat = book.Dat(), mem = book.Mem();
  BUILD(f);
  ASSERT_EQ(ERRCODE(f), 0);
  EXPECT_EQ(AsPairs(KeyEntries(book, Key::BY_LNAME)), before_l);
  EXPECT_EQ(AsPairs(KeyEntries(book, Key::BY_FNAME)), before_f);
  EXPECT_EQ(book.Dat(), dat);  // a rebuild reads the data and memo files only
  EXPECT_EQ(book.Mem(), mem);
  book.ExpectClean();
}

TEST(OpsModel, BuildRecreatesMissingKeyFiles) {
  Book book;
  book.Create();
  for (int i = 0; i < 40; ++i) book.Add("NAME" + std::to_string(i % 7), "F" + std::to_string(i));
  // Leaves a deleted slot among the 40, which the rebuild must pass over.
  book.file->Get(5);
  book.file->Delete();
  std::vector<uint32_t> order = FileOrder(*book.file, Key::BY_FNAME);
  book.file->Close();
  book.fs.Remove("ADDRES.K02");
  book.file->Open();
  ASSERT_EQ(book.file->error(), 46);
  ASSERT_FALSE(book.file->is_open());
  // Build works from the closed state that the failed Open left.
  book.file->Build();
  ASSERT_EQ(book.file->error(), 0);
  EXPECT_TRUE(book.file->is_open());
  EXPECT_EQ(book.file->Pointer(), 0);
  EXPECT_EQ(FileOrder(*book.file, Key::BY_FNAME), order);
  book.ExpectClean();
}

}  // namespace
}  // namespace rollbook::store::testing
