// The bytes of ADDRES.DAT and ADDRES.MEM: a new file set, slot placement, the free chain, the
// highest and lowest live record, and the change stamp.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/day_number.h"
#include "store/crc32c.h"
#include "tests/store/addres_test_util.h"

namespace rollbook::store::testing {
namespace {

// The 393 bytes of a new ADDRES.DAT, laid out from the format tables field by field.
std::vector<uint8_t> FreshDataFile(uint32_t time, uint32_t date) {
  // Bytes not written below must be zero in the real file too, since the test compares the whole
  // vector. The parts add up to the size: 85 of header, 8 fields of 27 (to 301), 2 keys of 37 (to
  // 375), then 2 of length and 16 of picture, 393 in all.
  std::vector<uint8_t> b(393, 0);
  // Text is padded with spaces, not zeros, and cut at `width`; "ADD:MISCELLANEOU" fills its 16
  // bytes exactly.
  auto text = [&](size_t at, const std::string& s, size_t width) {
    for (size_t i = 0; i < width; ++i) b[at + i] = i < s.size() ? s[i] : ' ';
  };
  text(0, "T3", 2);
  PutLe16(b, 2, 0x00A8);
  b[4] = 2;
  PutLe16(b, 13, 8);    // field descriptors
  PutLe16(b, 15, 1);    // picture entries
  PutLe16(b, 19, 149);  // slot length
  PutLe32(b, 21, 393);  // first record
  text(37, "RECORD", 12);
  text(49, "COMMENTS", 12);
  text(61, "ADD", 3);
  text(64, "", 3);
  PutLe16(b, 67, 210);
  PutLe32(b, 75, time);
  PutLe32(b, 79, date);

  struct F {
    uint8_t type;
    const char* name;
    uint16_t off, len, pic;
  };
  // Each offset is the one before plus its length, so the record data ends at 114 + 30 = 144; with
  // the 5 bytes ahead of the data in a slot that gives the slot length of 149. The last number
  // picks a picture entry counted from 1, and 0 means none.
  const F fields[] = {{3, "ADD:LNAME", 0, 15, 0},      {3, "ADD:FNAME", 15, 15, 0},
                      {3, "ADD:ADDRESS", 30, 30, 0},   {4, "ADD:PHONE", 60, 13, 1},
                      {3, "ADD:CITY_PROV", 73, 30, 0}, {3, "ADD:POSTALCODE", 103, 7, 0},
                      {1, "ADD:BIRTHDATE", 110, 4, 0}, {3, "ADD:MISCELLANEOU", 114, 30, 0}};
  for (int i = 0; i < 8; ++i) {
    size_t at = 85 + i * 27;
    b[at] = fields[i].type;
    text(at + 1, fields[i].name, 16);
    PutLe16(b, at + 17, fields[i].off);
    PutLe16(b, at + 19, fields[i].len);
    PutLe16(b, at + 25, fields[i].pic);
  }
  struct C {
    uint8_t type;
    uint16_t field, off;
    uint8_t len;
  };
  const char* names[] = {"ADD:BY_LNAME", "ADD:BY_FNAME"};
  // A component repeats the type, offset and length of the field it names, and fields count from
  // 1: {4, 4, 60, 13} is ADD:PHONE. A change to the field table above must be made here as well.
  const C comps[2][3] = {{{3, 1, 0, 15}, {3, 2, 15, 15}, {4, 4, 60, 13}},
                         {{3, 2, 15, 15}, {3, 1, 0, 15}, {4, 4, 60, 13}}};
  for (int k = 0; k < 2; ++k) {
    size_t at = 301 + k * 37;
    b[at] = 3;
    text(at + 1, names[k], 16);
    b[at + 17] = 0x30;
    // The key length is the sum of its components, 15 + 15 + 13.
    b[at + 18] = 43;
    for (int c = 0; c < 3; ++c) {
      size_t e = at + 19 + c * 6;
      b[e] = comps[k][c].type;
      PutLe16(b, e + 1, comps[k][c].field);
      PutLe16(b, e + 3, comps[k][c].off);
      b[e + 5] = comps[k][c].len;
    }
  }
  // The length counts the 15 picture characters and the zero byte after them.
  PutLe16(b, 375, 16);
  std::memcpy(b.data() + 377, "P(###)###-####P", 15);  // and its zero byte at 392
  return b;
}

uint32_t Day(const platform::DateTime& t) { return platform::DayNumberOf(t); }
uint32_t Time(const platform::DateTime& t) { return platform::TimeValueOf(t); }

TEST(DataFormat, NewFileSetIsExactlyTheDeclaredBytes) {
  Book book;
  book.Create();
  EXPECT_EQ(book.Dat(), FreshDataFile(Time(kNoon), Day(kNoon)));
  EXPECT_EQ(book.Mem(), (std::vector<uint8_t>{'M', '3', 0, 0, 0, 0}));
  EXPECT_EQ(book.fs.Bytes("ADDRES.K01").size(), 1024u);
  EXPECT_EQ(book.fs.Bytes("ADDRES.K02").size(), 1024u);
  EXPECT_TRUE(book.file->is_open());
  EXPECT_FALSE(book.file->read_only());
}

TEST(DataFormat, ThreeAddsFillSlotsOneToThree) {
  Book book;
  book.Create();
  book.Add("ALPHA");
  book.Add("BRAVO");
  EXPECT_EQ(book.Add("CHARLIE"), 3);
  std::vector<uint8_t>& d = book.Dat();
  ASSERT_EQ(d.size(), 393u + 3 * 149);
  EXPECT_EQ(Le32(d, kSlots), 3u);
  EXPECT_EQ(Le32(d, kLowest), 1u);
  EXPECT_EQ(Le32(d, kHighest), 3u);
  const char* names[] = {"ALPHA", "BRAVO", "CHARLIE"};
  for (uint32_t n = 1; n <= 3; ++n) {
    size_t at = SlotAt(n);
    EXPECT_EQ(at, n == 1 ? 393u : n == 2 ? 542u : 691u);
    EXPECT_EQ(d[at], 0x01) << n;          // written by an add
    EXPECT_EQ(Le32(d, at + 1), 0u) << n;  // no memo
    // The data begins 5 bytes into the slot, after the status byte and the 4-byte number.
    EXPECT_EQ(std::string(d.begin() + at + 5, d.begin() + at + 5 + std::strlen(names[n - 1])),
              names[n - 1]);
  }
}

TEST(DataFormat, DeletedSlotsChainLastInFirstOutAndAreReused) {
  Book book;
  book.Create();
  for (const char* n : {"A", "B", "C"}) book.Add(n);
  // Delete acts on the current record, so each one needs its Get first. Slot 3 goes first and slot
  // 2 second, which makes the chain head 2, then 3, then 0 for its end.
  book.file->Get(3);
  book.file->Delete();
  book.file->Get(2);
  book.file->Delete();
  // This refers to the file's live bytes, so the expectations after the later adds see the new
  // contents without fetching them again.
  std::vector<uint8_t>& d = book.Dat();
  EXPECT_EQ(Le32(d, kFreeHead), 2u);
  EXPECT_EQ(Le32(d, SlotAt(2) + 1), 3u);
  EXPECT_EQ(Le32(d, SlotAt(3) + 1), 0u);
  EXPECT_EQ(d[SlotAt(2)], 0x11);
  EXPECT_EQ(d[SlotAt(2) + 5], 'B');  // data bytes stay as they were
  EXPECT_EQ(Le32(d, kDeleted), 2u);
  EXPECT_EQ(Le32(d, kHighest), 1u);
  EXPECT_EQ(Le32(d, kLowest), 1u);
  book.ExpectClean();

  // The chain is used up from its head, 2 and then 3; only when it is empty does the file grow by
  // slot 4.
  EXPECT_EQ(book.Add("D"), 2);
  EXPECT_EQ(book.Add("E"), 3);
  EXPECT_EQ(book.Add("F"), 4);
  EXPECT_EQ(Le32(d, kDeleted), 0u);
  EXPECT_EQ(Le32(d, kFreeHead), 0u);
  EXPECT_EQ(Le32(d, kSlots), 4u);
  EXPECT_EQ(Le32(d, kHighest), 4u);
  EXPECT_EQ(d[SlotAt(2)], 0x01);
  book.ExpectClean();
}

TEST(DataFormat, LowestAndHighestStepOverDeletedSlots) {
  Book book;
  book.Create();
  for (const char* n : {"A", "B", "C", "D"}) book.Add(n);
  book.file->Get(2);
  book.file->Delete();
  book.file->Get(1);
  book.file->Delete();
  // Slot 2 was already free when 1 went, so the lowest live record moves from 1 past 2 to 3.
  EXPECT_EQ(Le32(book.Dat(), kLowest), 3u);
  book.file->Get(4);
  book.file->Delete();
  EXPECT_EQ(Le32(book.Dat(), kHighest), 3u);
  book.ExpectClean();
}

TEST(DataFormat, DeletingTheOnlyRecordLeavesNoLiveRecord) {
  Book book;
  book.Create();
  book.Add("ONLY");
  // No Get is needed here, because the record just added is the current one.
  book.file->Delete();
  std::vector<uint8_t>& d = book.Dat();
  // The slot stays in the file and is still counted; 0 as highest and lowest means that no record
  // is live.
  EXPECT_EQ(Le32(d, kSlots), 1u);
  EXPECT_EQ(Le32(d, kHighest), 0u);
  EXPECT_EQ(Le32(d, kLowest), 0u);
  EXPECT_EQ(book.file->live_count(), 0u);
}

TEST(DataFormat, UpdateSetsTheUpdatedBitAndKeepsTheHeaderUnlessAKeyChanged) {
  Book book;
  book.Create();
  book.Add("SMITH");
  // A copy, not a reference, so that it keeps the state before the Put. It spans the change stamp
  // at 75 to 82, and the clock is moved next so that a stamp written by mistake would show.
  std::vector<uint8_t> header(book.Dat().begin(), book.Dat().begin() + 85);
  book.clock.Set({2026, 3, 5, 13, 0, 0, 0});
  Assign(book.file->ADD.ADDRESS, "1 MAIN ST");  // not part of any key
  Assign(book.file->ADD.LNAME, "Smith");        // the same key value: case is ignored
  book.file->Put();
  ASSERT_EQ(book.file->error(), 0);
  // 0x01 from the add, with the updated bit 0x04 set beside it.
  EXPECT_EQ(book.Dat()[SlotAt(1)], 0x05);
  EXPECT_EQ(std::vector<uint8_t>(book.Dat().begin(), book.Dat().begin() + 85), header);

  // FNAME is a component of both keys, so this Put does write a new stamp.
  Assign(book.file->ADD.FNAME, "JOHN");
  book.file->Put();
  EXPECT_EQ(Le32(book.Dat(), kStampTime), Time({2026, 3, 5, 13, 0, 0, 0}));
}

TEST(DataFormat, StampsOfChangesInOneHundredthAreOneApart) {
  Book book;
  book.Create();  // stamp: noon
  book.Add("A");  // the clock has not moved
  // The clock would give the same stamp again, so the time is raised by one to tell the two
  // changes apart.
  EXPECT_EQ(Le32(book.Dat(), kStampTime), Time(kNoon) + 1);
  EXPECT_EQ(Le32(book.Dat(), kStampDate), Day(kNoon));
  book.clock.Set({2026, 3, 6, 9, 15, 30, 25});
  book.Add("B");
  // A time value is the hundredths since midnight plus one, here 3333026. That one belongs to the
  // encoding: the clock has moved, so nothing is added to keep the stamps apart.
  EXPECT_EQ(Le32(book.Dat(), kStampTime), uint32_t(9 * 360000 + 15 * 6000 + 30 * 100 + 25 + 1));
  EXPECT_EQ(Le32(book.Dat(), kStampDate), Day({2026, 3, 6}));
}

// The change log's records are checked by CRC-32C: its standard check value, and the same sum
// whichever way this processor works it out, at every length and alignment and extended in pieces.
TEST(DataFormat, TheLogsCheckIsCrc32c) {
  const char* nine = "123456789";
  EXPECT_EQ(Crc32c(0, nine, 9), 0xE3069283u);
  EXPECT_EQ(Crc32cByTable(0, nine, 9), 0xE3069283u);
  EXPECT_EQ(Crc32c(0, nine, 0), 0u);
  std::vector<uint8_t> bytes(300);
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i * 151 + 7);
  // Starts 0 to 8 cover each position within an 8-byte word, and the first one again.
  for (size_t at = 0; at < 9; ++at) {
    // Lengths 0 to 8 are each tried, then the steps widen: 10, 12, 14, 16, 19 and so on.
    for (size_t n = 0; at + n <= bytes.size(); n += 1 + n / 8) {
      const uint32_t sum = Crc32cByTable(0, bytes.data() + at, n);
      ASSERT_EQ(Crc32c(0, bytes.data() + at, n), sum) << at << " " << n;
      // Unequal pieces, such as 6 and 13 of 19 bytes; below 3 bytes the first piece is empty and
      // must leave the sum at 0.
      const size_t half = n / 3;
      ASSERT_EQ(Crc32c(Crc32c(0, bytes.data() + at, half), bytes.data() + at + half, n - half),
                sum);
    }
  }
}

}  // namespace
}  // namespace rollbook::store::testing
