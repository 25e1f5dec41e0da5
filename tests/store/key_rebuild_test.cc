// Rebuilding a key file: the same entries as inserting them, full nodes, the same bytes whether
// the sort ran in memory or through the work file, and duplicates listed for a unique key.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <random>
#include <string>

#include "platform/testing/fault_file_system.h"
#include "store/key_file.h"
#include "tests/store/key_test_util.h"

namespace rollbook::store {
namespace {

using testing::AsPairs;
using testing::KeyFixture;
using testing::V;

std::vector<KeyEntry> RandomEntries(int n, int distinct) {
  // The fixed seed keeps runs repeatable. Each record number occurs once, so entries differ even
  // where their values repeat.
  std::mt19937 rng(11);
  std::vector<KeyEntry> out;
  char buf[16];
  for (int r = 1; r <= n; ++r) {
    std::snprintf(buf, sizeof buf, "R%04u", static_cast<unsigned>(rng() % distinct));
    out.push_back({V(buf), static_cast<uint32_t>(r)});
  }
  std::shuffle(out.begin(), out.end(), rng);
  return out;
}

int Rebuild(KeyFixture& f, std::vector<KeyEntry> entries, size_t sort_memory,
            const KeyDecl& decl = testing::LnameKey()) {
  // The entries arrive by value, so moving them on leaves the caller's vector intact for a second
  // rebuild or for inserting.
  return KeyFile::Rebuild(f.fs, f.path, decl, std::move(entries), f.fatal, "ADDRES.BLD",
                          "ADDRES.KTP", sort_memory);
}

TEST(KeyRebuild, SameEntriesAsInsertingThemAndFullNodes) {
  // The sizes sit at the edges of a ten-entry node: 10 fills one leaf, 11 needs a second leaf and
  // a root, 100 fills ten leaves, and 101 needs an eleventh, one more than a single root can point
  // to.
  for (int n : {1, 10, 11, 100, 101, 1234}) {
    std::vector<KeyEntry> entries = RandomEntries(n, 200);
    KeyFixture built, inserted;
    ASSERT_EQ(Rebuild(built, entries, KeyFile::kRebuildSortMemory), 0);
    auto by_insert = inserted.Create();
    for (const KeyEntry& e : entries) by_insert->Insert(e.value, e.record);
    auto key = built.Open();
    std::vector<KeyEntry> a, b;
    EXPECT_TRUE(testing::Findings(*key, &a).empty()) << n;
    testing::Findings(*by_insert, &b);
    EXPECT_EQ(AsPairs(a), AsPairs(b)) << n;
    EXPECT_EQ(AsPairs(testing::WalkBackward(*key)), AsPairs(b)) << n;
    EXPECT_EQ(key->first_record(), by_insert->first_record());
    EXPECT_EQ(key->last_record(), by_insert->last_record());

    // Every leaf full but the last: leaves are nodes 1 to ceil(n / 10).
    const std::vector<uint8_t>& bytes = built.Bytes();
    // Rounds up: 101 entries give (101 + 9) / 10 = 11 leaves, and the last one holds 101 - 100 =
    // 1.
    uint32_t leaves = (n + 9) / 10;
    for (uint32_t leaf = 1; leaf < leaves; ++leaf) EXPECT_EQ(bytes[leaf * kNodeSize], 10);
    EXPECT_EQ(bytes[leaves * kNodeSize], n - 10 * (leaves - 1));
    EXPECT_EQ(testing::U32(bytes, 12), leaves) << "last leaf";

    // The rebuilt file takes further changes like any other.
    key->Insert(V("R0050"), 99999);
    // The list was collected before the insert above, but its first entry is still in the file, so
    // this removal finds it.
    key->Remove(a.front().value, a.front().record);
    EXPECT_TRUE(testing::Findings(*key).empty()) << n;
  }
}

TEST(KeyRebuild, WorkFileGivesTheSameBytes) {
  std::vector<KeyEntry> entries = RandomEntries(2500, 300);
  KeyFixture memory, spilled;
  ASSERT_EQ(Rebuild(memory, entries, KeyFile::kRebuildSortMemory), 0);
  // A limit this small next to 2500 entries sends the sort through the work file. Equal bytes then
  // show that the route leaves no trace in the result.
  ASSERT_EQ(Rebuild(spilled, entries, /*sort_memory=*/97), 0);
  EXPECT_EQ(memory.Bytes(), spilled.Bytes());
  EXPECT_FALSE(spilled.fs.Exists("ADDRES.KTP")) << "the work file is removed";
}

TEST(KeyRebuild, NoEntriesGivesANewFile) {
  KeyFixture built, created;
  ASSERT_EQ(Rebuild(built, {}, KeyFile::kRebuildSortMemory), 0);
  created.Create();
  EXPECT_EQ(built.Bytes(), created.Bytes());
}

TEST(KeyRebuild, DuplicatesOfAUniqueKeyAreListed) {
  KeyDecl unique = testing::LnameKey();
  // This replaces the attributes and does not add to them, so equal values are no longer allowed
  // and the rebuild returns 40.
  unique.attributes = kKeyNoCase;
  // B has records 2, 4 and 9 and C has 3 and 5. Each group is listed whole, lowest record first,
  // whatever the order here; A occurs once and is left out.
  std::vector<KeyEntry> entries = {{V("B"), 4}, {V("A"), 1}, {V("B"), 2},
                                   {V("C"), 3}, {V("B"), 9}, {V("C"), 5}};
  for (size_t memory : {KeyFile::kRebuildSortMemory, size_t{2}}) {
    KeyFixture f;
    EXPECT_EQ(Rebuild(f, entries, memory, unique), 40);
    std::vector<uint8_t>& bld = f.fs.Bytes("ADDRES.BLD");
    EXPECT_EQ(std::string(bld.begin(), bld.end()),
              "The Following record numbers are duplicates for: ADDRES.K01\r\n"
              "RECORD NUMBER: 2\r\nRECORD NUMBER: 4\r\nRECORD NUMBER: 9\r\n"
              "The Following record numbers are duplicates for: ADDRES.K01\r\n"
              "RECORD NUMBER: 3\r\nRECORD NUMBER: 5\r\n");
    EXPECT_EQ(f.Bytes().size(), 2u * kNodeSize) << "left as a new, empty key file";
  }
}

// Key files rebuilt together (the sorts side by side, the flushes together) are each the file
// Rebuild makes alone from the same entries, given in pieces: a large key (its sort on several
// threads), an empty one, and a unique key with duplicates; in memory and through the work file.
TEST(KeyRebuild, TogetherEachAsAlone) {
  KeyDecl unique = testing::LnameKey();
  unique.attributes = kKeyNoCase;
  struct Case {
    int n;
    size_t sort_memory;
  };
  for (const Case& c : {Case{70000, KeyFile::kRebuildSortMemory}, Case{2500, 97}}) {
    std::vector<KeyEntry> large = RandomEntries(c.n, 5000);
    std::vector<KeyEntry> ties = RandomEntries(300, 20);
    KeyFixture together;
    std::vector<KeyFile::RebuildJob> jobs(3);
    const KeyDecl* decls[] = {&testing::LnameKey(), &testing::LnameKey(), &unique};
    const std::vector<KeyEntry>* entries[] = {&large, nullptr, &ties};
    for (size_t k = 0; k < jobs.size(); ++k) {
      jobs[k].path = "ADDRES.K0" + std::to_string(k + 1);
      jobs[k].decl = decls[k];
      jobs[k].bld_path = "ADDRES.BLD";
      jobs[k].work_path = "ADDRES.KT" + std::to_string(k + 1);
      if (entries[k] == nullptr) continue;
      for (size_t i = 0; i < entries[k]->size(); i += 777) {
        auto from = entries[k]->begin() + static_cast<std::ptrdiff_t>(i);
        jobs[k].entries.emplace_back(
            from, from + std::min<std::ptrdiff_t>(777, entries[k]->end() - from));
        jobs[k].entries.emplace_back();
      }
    }
    std::vector<int> results =
        KeyFile::RebuildAll(together.fs, std::move(jobs), together.fatal, c.sort_memory);
    EXPECT_EQ(results, (std::vector<int>{0, 0, 40})) << c.n;

    for (size_t k = 0; k < 3; ++k) {
      KeyFixture alone;
      alone.path = "ADDRES.K0" + std::to_string(k + 1);
      EXPECT_EQ(KeyFile::Rebuild(alone.fs, alone.path, *decls[k],
                                 entries[k] ? *entries[k] : std::vector<KeyEntry>{}, alone.fatal,
                                 "ADDRES.BLD", "ADDRES.KTP", c.sort_memory),
                results[k]);
      EXPECT_EQ(together.fs.Bytes(alone.path), alone.fs.Bytes(alone.path)) << c.n << " " << k;
      if (results[k] == 40) {
        EXPECT_EQ(together.fs.Bytes("ADDRES.BLD"), alone.fs.Bytes("ADDRES.BLD")) << c.n;
      }
    }
    for (const char* work : {"ADDRES.KT1", "ADDRES.KT2", "ADDRES.KT3"}) {
      EXPECT_FALSE(together.fs.Exists(work)) << c.n << " " << work;
    }
  }
}

// A write that fails while another key is still being sorted on its thread: the failure leaves
// RebuildAll as it came (that thread joined first, not left running over what goes away).
TEST(KeyRebuild, AFailureWhileAnotherKeySortsWaitsForIt) {
  struct Cut {};
  for (const char* failing : {"ADDRES.K01", "ADDRES.K02"}) {
    KeyFixture f;
    platform::FaultFileSystem files(f.fs);
    files.CrashAtWrite(
        1, [] { throw Cut{}; }, failing);
    std::vector<KeyFile::RebuildJob> jobs(2);
    for (size_t k = 0; k < jobs.size(); ++k) {
      jobs[k].path = "ADDRES.K0" + std::to_string(k + 1);
      jobs[k].decl = &testing::LnameKey();
      jobs[k].bld_path = "ADDRES.BLD";
      jobs[k].work_path = "ADDRES.KTP";
      jobs[k].entries.push_back(RandomEntries(k == 0 ? 100 : 200000, 5000));
    }
    EXPECT_THROW(KeyFile::RebuildAll(files, std::move(jobs), f.fatal), Cut) << failing;
  }
}

}  // namespace
}  // namespace rollbook::store
