// ADDRES.MEM: block contents, the free chain, rewrites in place, appends padded to a block
// boundary, and damaged block numbers.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "tests/store/addres_test_util.h"

namespace rollbook::store::testing {
namespace {

size_t BlockAt(uint32_t b) { return 6 + size_t{b - 1} * 256; }

TEST(MemoFile, ShortMemoIsOneBlockPaddedWithZeros) {
  Book book;
  book.Create();
  book.Add("SMITH", "", "ABC");
  std::vector<uint8_t>& m = book.Mem();
  ASSERT_EQ(m.size(), 6u + 256);
  EXPECT_EQ(Le32(book.Dat(), SlotAt(1) + 1), 1u);
  std::vector<uint8_t> block(256, 0);
  block[4] = 'A', block[5] = 'B', block[6] = 'C';
  EXPECT_EQ(std::vector<uint8_t>(m.begin() + 6, m.end()), block);

  book.file->Get(1);
  EXPECT_EQ(View(book.file->COMMENTS), "ABC" + std::string(207, ' '));
}

TEST(MemoFile, BlankMemoHasNoBlock) {
  Book book;
  book.Create();
  book.Add("SMITH", "", "   ");
  EXPECT_EQ(Le32(book.Dat(), SlotAt(1) + 1), 0u);
  EXPECT_EQ(book.Mem().size(), 6u);
  book.file->Get(1);
  EXPECT_EQ(View(book.file->COMMENTS), std::string(210, ' '));
}

TEST(MemoFile, FullMemoKeepsEveryCharacter) {
  Book book;
  book.Create();
  std::string memo(210, 'x');
  memo[0] = 'A';
  memo[209] = 'Z';
  book.Add("SMITH", "", memo);
  book.file->Get(1);
  EXPECT_EQ(View(book.file->COMMENTS), memo);
}

// The text of a block as another program may have left it: zero bytes inside the text are kept,
// the ones after its last other byte read as spaces, and the memo is the first 210 bytes.
struct TextCase {
  const char* name;
  std::vector<std::pair<int, char>> bytes;  // (place in the text, byte); every other byte zero
  std::string memo;                         // trailing spaces added up to 210
};

std::vector<TextCase> TextCases() {
  std::vector<TextCase> cases;
  for (int n : {1, 7, 8, 9, 15, 16, 17, 31, 193, 194, 195, 208, 209, 210, 211, 252}) {
    TextCase c{"run", {}, std::string(static_cast<size_t>(std::min(n, 210)), 'x')};
    for (int i = 0; i < n; ++i) c.bytes.push_back({i, 'x'});
    cases.push_back(c);
  }
  cases.push_back({"zero inside", {{0, 'A'}, {2, 'B'}}, std::string("A\0B", 3)});
  cases.push_back({"zero at the memo's end, text after it",
                   {{0, 'A'}, {230, 'q'}},
                   "A" + std::string(209, '\0')});
  cases.push_back({"only the block's last byte", {{251, 'q'}}, std::string(210, '\0')});
  cases.push_back({"last byte of a word", {{15, 'y'}}, std::string(15, '\0') + "y"});
  cases.push_back({"first byte of a word", {{16, 'y'}}, std::string(16, '\0') + "y"});
  cases.push_back({"all zero", {}, ""});
  return cases;
}

TEST(MemoFile, ZeroBytesAfterTheTextReadAsSpaces) {
  for (bool cached : {false, true}) {
    for (const TextCase& c : TextCases()) {
      Book book;
      book.Create();
      book.Add("SMITH", "", "ABC");
      std::vector<uint8_t>& m = book.Mem();
      std::fill(m.begin() + BlockAt(1) + 4, m.begin() + BlockAt(1) + 256, 0);
      for (auto [at, byte] : c.bytes) m[BlockAt(1) + 4 + at] = static_cast<uint8_t>(byte);
      if (cached) book.file->Cache(Key::BY_LNAME, 1.0);
      book.file->Get(1);
      std::string want = c.memo + std::string(210 - c.memo.size(), ' ');
      EXPECT_EQ(View(book.file->COMMENTS), want)
          << c.name << " " << c.bytes.size() << " cached " << cached;
    }
  }
}

TEST(MemoFile, FreedBlocksAreReusedLastFreedFirst) {
  Book book;
  book.Create();
  book.Add("A", "", "one");
  book.Add("B", "", "two");
  book.Add("C", "", "three");
  book.file->Get(1);
  book.file->Delete();
  book.file->Get(2);
  book.file->Delete();
  std::vector<uint8_t>& m = book.Mem();
  EXPECT_EQ(Le32(m, 2), 2u);
  EXPECT_EQ(Le32(m, BlockAt(2)), 1u);
  EXPECT_EQ(Le32(m, BlockAt(1)), 0u);
  book.ExpectClean();

  book.Add("D", "", "four");
  EXPECT_EQ(Le32(book.Dat(), SlotAt(2) + 1), 2u);
  book.Add("E", "", "five");
  EXPECT_EQ(Le32(book.Dat(), SlotAt(1) + 1), 1u);
  EXPECT_EQ(Le32(m, 2), 0u);
  book.Add("F", "", "six");
  EXPECT_EQ(Le32(book.Dat(), SlotAt(4) + 1), 4u);
  EXPECT_EQ(m.size(), 6u + 4 * 256);
  book.file->Get(2);
  EXPECT_EQ(book.Memo(), "four");
  book.ExpectClean();
}

// A changed memo is rewritten over its own block; a blank one frees the block (after the record
// stops pointing to it); a memo where there was none takes the free block again.
TEST(MemoFile, UpdateRewritesInPlaceFreesWhenBlankAndAllocatesWhenNew) {
  Book book;
  book.Create();
  book.Add("A", "", "first text that is long");
  Assign(book.file->COMMENTS, "short");
  book.file->Put();
  EXPECT_EQ(Le32(book.Dat(), SlotAt(1) + 1), 1u);
  std::vector<uint8_t>& m = book.Mem();
  EXPECT_EQ(std::string(m.begin() + BlockAt(1) + 4, m.begin() + BlockAt(1) + 10),
            std::string("short\0", 6));
  EXPECT_EQ(m[BlockAt(1) + 4 + 5 + 10], 0);  // the old text's tail is cleared

  Assign(book.file->COMMENTS, "");
  book.file->Put();
  EXPECT_EQ(Le32(book.Dat(), SlotAt(1) + 1), 0u);
  EXPECT_EQ(Le32(m, 2), 1u);  // on the free chain

  Assign(book.file->COMMENTS, "again");
  book.file->Put();
  EXPECT_EQ(Le32(book.Dat(), SlotAt(1) + 1), 1u);
  EXPECT_EQ(Le32(m, 2), 0u);
  EXPECT_EQ(m.size(), 6u + 256);
  book.file->Get(1);
  EXPECT_EQ(book.Memo(), "again");
  book.ExpectClean();
}

TEST(MemoFile, UnchangedMemoIsNotWritten) {
  Book book;
  book.Create();
  book.Add("A", "", "keep");
  book.Mem()[BlockAt(1) + 200] = 0x7F;  // a byte no rewrite would leave
  Assign(book.file->ADD.ADDRESS, "elsewhere");
  book.file->Put();
  EXPECT_EQ(book.Mem()[BlockAt(1) + 200], 0x7F);
}

TEST(MemoFile, AppendPadsAPartialTailToTheBlockBoundary) {
  Book book;
  book.Create();
  book.Add("A", "", "one");
  book.Mem().resize(6 + 256 + 10, 0xEE);  // a torn append left 10 bytes
  book.Add("B", "", "two");
  std::vector<uint8_t>& m = book.Mem();
  ASSERT_EQ(m.size(), 6u + 3 * 256);
  EXPECT_EQ(Le32(book.Dat(), SlotAt(2) + 1), 3u);
  EXPECT_EQ(m[BlockAt(2) + 9], 0xEE);   // what was there stays
  EXPECT_EQ(m[BlockAt(2) + 10], 0x00);  // the padding is zero
  EXPECT_EQ(m[BlockAt(3) + 4], 't');
}

TEST(MemoFile, DamagedBlockNumbersAreFatal) {
  struct Case {
    const char* what;
    std::function<void(Book&)> damage;
    std::function<void(Book&)> act;
  };
  const Case cases[] = {
      {"record's block past the end", [](Book& b) { PutLe32(b.Dat(), SlotAt(1) + 1, 9); },
       [](Book& b) { b.file->Get(1); }},
      {"free chain head past the end", [](Book& b) { PutLe32(b.Mem(), 2, 50); },
       [](Book& b) { b.Add("C", "", "new"); }},
      {"chain that loops",
       [](Book& b) {
         PutLe32(b.Mem(), BlockAt(1), 2);
         PutLe32(b.Mem(), BlockAt(2), 1);
       },
       [](Book& b) {
         b.file->Get(1);
         b.file->Delete();
       }},
      {"block cut short", [](Book& b) { b.Mem().resize(6 + 256 + 100); },
       [](Book& b) { b.file->Get(2); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Book book;
    book.Create();
    book.Add("A", "", "one");
    book.Add("B", "", "two");
    book.file->Close();
    c.damage(book);
    book.file->Open();
    ASSERT_EQ(book.file->error(), 0);
    ExpectFatal([&] { c.act(book); }, 60, "/mem/ADDRES.MEM");
  }
}

}  // namespace
}  // namespace rollbook::store::testing
