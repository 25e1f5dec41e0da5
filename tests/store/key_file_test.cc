// Key file shapes, byte for byte: a new file, the first split, splits before a full node, room
// made in the previous node, and removal back to an empty file.
#include "store/key_file.h"

#include <gtest/gtest.h>

#include <cstdio>

#include "store/key_node.h"
#include "store/testing/throwing_fatal_handler.h"
#include "tests/store/key_test_util.h"

namespace rollbook::store {
namespace {

using testing::AsPairs;
using testing::KeyFixture;
using testing::PutNode;
using testing::SetU32;
using testing::V;

// Zero padding makes text order equal number order: 00020 sorts before 00100, while a plain 20
// would sort after 100.
std::string Num(int n) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%05d", n);
  return buf;
}

// The 35 header bytes as laid out in the key file.
void PutHeader(std::vector<uint8_t>& b, uint32_t root, uint32_t entries, uint32_t highest,
               uint32_t last_leaf, uint32_t last_record, uint32_t first_record, uint16_t height) {
  // The buffer only ever grows here, so nodes already placed survive. Bytes 24 to 27 are not set
  // below and keep their zeros.
  if (b.size() < static_cast<size_t>(kNodeSize)) b.resize(kNodeSize, 0);
  SetU32(b, 0, root);
  SetU32(b, 4, entries);
  SetU32(b, 8, highest);
  SetU32(b, 12, last_leaf);
  SetU32(b, 16, last_record);
  SetU32(b, 20, first_record);
  b[28] = 0x30;
  b[29] = 10;
  b[30] = 3;
  b[31] = 47;
  b[32] = 0;
  b[33] = static_cast<uint8_t>(height);
  b[34] = static_cast<uint8_t>(height >> 8);
}

std::vector<uint8_t> NewFileBytes() {
  // The header block and node 1, which is both the root and the only leaf; its zeros mean no
  // entries and no links.
  std::vector<uint8_t> b(2 * kNodeSize, 0);
  PutHeader(b, 1, 0, 1, 1, 0, 0, 1);
  return b;
}

TEST(KeyFile, NewFileIsHeaderAndEmptyRoot) {
  KeyFixture f;
  auto key = f.Create();
  EXPECT_EQ(f.Bytes(), NewFileBytes());
  EXPECT_EQ(key->entries(), 0u);
  // Begin stands before the first entry and End after the last, so a step has to succeed before
  // EntryAt is used. In an empty tree neither direction has an entry to reach.
  KeyPosition pos = key->Begin();
  EXPECT_FALSE(key->StepForward(&pos));
  pos = key->End();
  EXPECT_FALSE(key->StepBackward(&pos));
  EXPECT_EQ(key->Find(V("A"), nullptr, &pos), FindResult::kPastEnd);
  EXPECT_EQ(pos, (KeyPosition{1, 0}));
  EXPECT_TRUE(testing::Findings(*key).empty());
}

TEST(KeyFile, EleventhAscendingEntryStartsNodeTwoAndANewRoot) {
  KeyFixture f;
  auto key = f.Create();
  for (uint32_t r = 1; r <= 10; ++r) key->Insert(V(Num(r)), r);
  std::vector<KeyEntry> first_ten;
  for (uint32_t r = 1; r <= 10; ++r) first_ten.push_back({V(Num(r)), r});
  std::vector<uint8_t> want;
  PutHeader(want, 1, 10, 1, 1, 10, 1, 1);
  PutNode(want, 1, 0, 0, 0, first_ten);
  EXPECT_EQ(f.Bytes(), want);

  key->Insert(V(Num(11)), 11);
  want.clear();
  // The second leaf takes its number before the new root does, so the root is node 3 and the
  // height becomes 2.
  PutHeader(want, 3, 11, 3, 2, 11, 1, 2);
  PutNode(want, 1, 2, 0, 3, first_ten);
  PutNode(want, 2, 0, 1, 3, {{V(Num(11)), 11}});
  // An upper entry pairs a child's last key with the child's node number, held where a leaf has
  // the record: node 1 ends at 00010, node 2 at 00011.
  PutNode(want, 3, 0, 0, 0, {{V(Num(10)), 1}, {V(Num(11)), 2}});
  EXPECT_EQ(f.Bytes(), want);
  EXPECT_TRUE(testing::Findings(*key).empty());

  // Ascending appends never split: the last leaf is closed and a new one started.
  for (uint32_t r = 12; r <= 200; ++r) key->Insert(V(Num(r)), r);
  const std::vector<uint8_t>& b = f.Bytes();
  int leaves = 0;
  // Follows the next link at offset 1 of each leaf until a 0 ends the chain. At ten to a leaf, 200
  // entries make 20 leaves, with the last one full too.
  for (uint32_t leaf = 1; leaf != 0; leaf = testing::U32(b, leaf * kNodeSize + 1), ++leaves) {
    EXPECT_EQ(b[leaf * kNodeSize], 10) << leaf;
  }
  EXPECT_EQ(leaves, 20);
  EXPECT_TRUE(testing::Findings(*key).empty());
}

TEST(KeyFile, EqualValuesOrderByRecordNumber) {
  KeyFixture f;
  auto key = f.Create();
  const char* names[] = {"Smith", "smith", "SMITH"};
  uint32_t records[] = {3, 1, 2};
  for (int i = 0; i < 3; ++i) {
    AddressRecord rec;
    Assign(rec.LNAME, names[i]);
    Assign(rec.FNAME, "Ann");
    Assign(rec.PHONE, "(555)123-4567");
    uint8_t data[kRecordData];
    EncodeRecord(rec, data);
    EXPECT_EQ(MakeKeyValue(testing::LnameKey(), data),
              V("SMITH          ANN            (555)123-4567"));
    key->Insert(MakeKeyValue(testing::LnameKey(), data), records[i]);
  }
  KeyValue smith = V("SMITH          ANN            (555)123-4567");
  EXPECT_EQ(AsPairs(testing::WalkForward(*key)), AsPairs({{smith, 1}, {smith, 2}, {smith, 3}}));
  EXPECT_EQ(key->first_record(), 1u);
  EXPECT_EQ(key->last_record(), 3u);
  KeyPosition pos;
  uint32_t two = 2;
  EXPECT_EQ(key->Find(smith, &two, &pos), FindResult::kExact);
  EXPECT_EQ(key->EntryAt(pos).record, 2u);
  // Without a record number, Find stops at the first of the equal values, which is the one with
  // the lowest record.
  EXPECT_EQ(key->Find(smith, nullptr, &pos), FindResult::kExact);
  EXPECT_EQ(key->EntryAt(pos).record, 1u);
}

TEST(KeyFile, RemovingTheOnlyEntryLeavesANewFile) {
  KeyFixture f;
  auto key = f.Create();
  key->Insert(V("JONES"), 7);
  EXPECT_EQ(key->first_record(), 7u);
  key->Remove(V("JONES"), 7);
  // The whole file is compared, so removal has to clear the old entry's bytes and the first and
  // last record as well as the counts.
  EXPECT_EQ(f.Bytes(), NewFileBytes());
  EXPECT_EQ(key->entries(), 0u);
}

// Ten entries 10, 20, ... 100 in node 1, then `value` before all of them.
TEST(KeyFile, FullFirstLeafSplitsWithTheNewNodeBefore) {
  KeyFixture f;
  auto key = f.Create();
  std::vector<KeyEntry> e;
  for (uint32_t r = 1; r <= 10; ++r) {
    e.push_back({V(Num(10 * r)), r});
    key->Insert(e.back().value, r);
  }
  // The eleven entries divide into six and five: new node 2 takes 5 and 10 to 50, and node 1 keeps
  // 60 to 100. Node 1 is still the last leaf, so that header field stays 1, while the first record
  // becomes 50.
  key->Insert(V(Num(5)), 50);
  std::vector<uint8_t> want;
  PutHeader(want, 3, 11, 3, 1, 10, 50, 2);
  PutNode(want, 1, 0, 2, 3, {e.begin() + 5, e.end()});
  PutNode(want, 2, 1, 0, 3, {{V(Num(5)), 50}, e[0], e[1], e[2], e[3], e[4]});
  PutNode(want, 3, 0, 0, 0, {{V(Num(50)), 2}, {V(Num(100)), 1}});
  EXPECT_EQ(f.Bytes(), want);
  EXPECT_TRUE(testing::Findings(*key).empty());
}

struct ShiftCase {
  int value;        // inserted into the full node 1
  int prev_last;    // node 2's last key afterwards
  int node1_first;  // node 1's first key afterwards
};
constexpr ShiftCase kShiftCases[] = {
    {55, 55, 60},  // belongs before all of node 1: goes to the end of node 2 itself
    {61, 60, 61},  // node 1's first entry moves over and the new one takes its place
};

TEST(KeyFile, FullLeafMakesRoomInThePreviousNode) {
  for (const ShiftCase& c : kShiftCases) {
    KeyFixture f;
    auto key = f.Create();
    for (uint32_t r = 1; r <= 10; ++r) key->Insert(V(Num(10 * r)), r);
    key->Insert(V(Num(5)), 50);  // node 2: 5..50 (6 entries), node 1: 60..100 (5)
    // Adds 62, 64, 66, 68 and a second 70, which brings node 1 to ten while node 2 still has four
    // free slots.
    for (uint32_t r = 1; r <= 5; ++r) key->Insert(V(Num(60 + 2 * r)), 60 + r);  // node 1 full
    key->Insert(V(Num(c.value)), 99);
    const std::vector<uint8_t>& b = f.Bytes();
    ASSERT_EQ(b.size(), 4u * kNodeSize) << "no split";
    EXPECT_EQ(b[1 * kNodeSize], 10) << c.value;
    EXPECT_EQ(b[2 * kNodeSize], 7) << c.value;
    auto key_at = [&](uint32_t node, int i) {
      // Skips the node's 13 leading bytes, the entries before this one and the four-byte number in
      // front of the key.
      size_t at = node * kNodeSize + 13 + i * kEntryLength + 4;
      return std::string(b.begin() + at, b.begin() + at + 5);
    };
    EXPECT_EQ(key_at(2, 6), Num(c.prev_last));
    EXPECT_EQ(key_at(1, 0), Num(c.node1_first));
    EXPECT_EQ(key_at(3, 0), Num(c.prev_last)) << "the parent carries node 2's new last key";
    EXPECT_TRUE(testing::Findings(*key).empty()) << c.value;
  }
}

TEST(KeyFile, UpperNodeSplitGivesTheNewNodeOnlyTheFirstEntry) {
  KeyFixture f;
  auto key = f.Create();
  // Descending inserts split at the front every time: leaves of 6 and 5, then the root splits.
  uint32_t r = 0;
  // The front leaf grows from 6 to 10 entries and splits at the next insert, so splits come at
  // entries 11, 16 and so on up to 96: 18 splits, 19 leaves. One root can point to ten, hence a
  // height of at least 3. Records run against the values: record 1 has 1000, record 100 has 10.
  for (int v = 1000; v > 0; v -= 10) key->Insert(V(Num(v)), ++r);
  EXPECT_TRUE(testing::Findings(*key).empty());
  EXPECT_GE(f.height(), 3);
  std::vector<KeyEntry> all;
  testing::Findings(*key, &all);
  ASSERT_EQ(all.size(), 100u);
  EXPECT_EQ(key->first_record(), 100u);
  EXPECT_EQ(key->last_record(), 1u);
}

TEST(KeyFile, BlankValuesAreNotEntered) {
  KeyFixture f;
  auto key = f.Create();
  key->Insert(V(""), 1);
  key->Remove(V(""), 1);  // nothing to find and nothing asked
  EXPECT_EQ(key->entries(), 0u);
  EXPECT_EQ(f.Bytes(), NewFileBytes());
}

TEST(KeyFile, FindIsByValueAndRecord) {
  KeyFixture f;
  auto key = f.Create();
  // Integer division gives value 7 to records 21, 22 and 23 and value 8 to 24, 25 and 26. The ends
  // are shorter: 0 has records 1 and 2, and 20 has just record 60.
  for (uint32_t r = 1; r <= 60; ++r) key->Insert(V(Num(r / 3)), r);  // three records per value
  KeyPosition pos;
  EXPECT_EQ(key->Find(V(Num(7)), nullptr, &pos), FindResult::kExact);
  EXPECT_EQ(key->EntryAt(pos).record, 21u);
  uint32_t r22 = 22, r24 = 24;
  EXPECT_EQ(key->Find(V(Num(7)), &r22, &pos), FindResult::kExact);
  EXPECT_EQ(key->EntryAt(pos).record, 22u);
  EXPECT_EQ(key->Find(V(Num(7)), &r24, &pos), FindResult::kGreater);
  EXPECT_EQ(key->EntryAt(pos).record, 24u);
  // 000075 sorts after 00007 and before 00008, so the search lands on the first entry of 8, record
  // 24.
  EXPECT_EQ(key->Find(V(Num(7) + "5"), nullptr, &pos), FindResult::kGreater);
  EXPECT_EQ(key->EntryAt(pos).record, 24u);
  EXPECT_EQ(key->Find(V("99999"), nullptr, &pos), FindResult::kPastEnd);
  EXPECT_EQ(pos, key->End());
  ASSERT_TRUE(key->StepBackward(&pos));
  EXPECT_EQ(key->EntryAt(pos).record, 60u);
  EXPECT_TRUE(key->Contains(V(Num(20))));
  EXPECT_FALSE(key->Contains(V(Num(21))));
}

TEST(KeyFile, RemovingAMissingEntryIsFatal46) {
  KeyFixture f;
  auto key = f.Create();
  key->Insert(V("A"), 1);
  try {
    // The value is present, but under record 1. An entry is identified by both together, so this
    // one counts as missing.
    key->Remove(V("A"), 2);
    FAIL();
  } catch (const FatalError& e) {
    EXPECT_EQ(e.error, 46);
    EXPECT_EQ(e.text, "/mem/ADDRES.K01");
  }
}

TEST(KeyValue, NamesAndValues) {
  EXPECT_EQ(KeyFileName("ADDRES.DAT", 1), "ADDRES.K01");
  EXPECT_EQ(KeyFileName("/d/x.y/ADDRES.DAT", 2), "/d/x.y/ADDRES.K02");
  // The number becomes two base-36 digits: 37 is 1 * 36 + 1, giving 11, and 35 gives 0Z. The dot
  // in the directory name must not be taken for the start of an extension.
  EXPECT_EQ(KeyFileName("/d/x.y/ADDRES", 37), "/d/x.y/ADDRES.K11");
  EXPECT_EQ(KeyFileName("ADDRES", 35), "ADDRES.K0Z");

  AddressRecord rec;
  uint8_t data[kRecordData];
  EncodeRecord(rec, data);
  EXPECT_TRUE(IsBlankKey(testing::LnameKey(), data));
  // The punctuation of the phone mask alone makes the key non-blank, although it has no digits.
  Assign(rec.PHONE, "(   )   -    ");
  EncodeRecord(rec, data);
  EXPECT_FALSE(IsBlankKey(testing::LnameKey(), data));
  Assign(rec.PHONE, "");
  Assign(rec.FNAME, "zoe\x84");
  Assign(rec.LNAME, "o'neil");
  EncodeRecord(rec, data);
  // This key puts the first name ahead of the last name. Letters are upper-cased, while byte 0x84
  // passes through unchanged.
  EXPECT_EQ(MakeKeyValue(DeclOf(Key::BY_FNAME), data), V("ZOE\x84           O'NEIL"));
}

}  // namespace
}  // namespace rollbook::store
