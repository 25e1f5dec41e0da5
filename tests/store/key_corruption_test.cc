// Damaged key files: each fixture damages one field of a real file and expects the one error the
// program reports, a Check finding, and never a crash or a hang.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "store/key_file.h"
#include "store/testing/throwing_fatal_handler.h"
#include "tests/store/key_test_util.h"

namespace rollbook::store {
namespace {

using testing::KeyFixture;
using testing::SetU32;
using testing::V;

// A three-level-free tree of 25 ascending entries: leaves 1, 2, 4 (after the root 3).
void Fill(KeyFixture& f, int n = 25) {
  // Callers rely on the key being released when this function returns: while a writer holds the
  // file, another read/write open returns 32. With 25 entries, nodes 1 and 2 hold ten each and
  // node 4 holds 00021 to 00025.
  auto key = f.Create();
  char buf[16];
  for (int r = 1; r <= n; ++r) {
    std::snprintf(buf, sizeof buf, "%05d", r);
    key->Insert(V(buf), static_cast<uint32_t>(r));
  }
}

// Drops the opened key on return, so a later call does not meet a sharing violation left by this
// one. A fatal report is not a return value here: it passes through as a FatalError.
int OpenCode(KeyFixture& f, platform::OpenMode mode = platform::OpenMode::kReadWriteDenyWrite) {
  std::unique_ptr<KeyFile> key;
  return KeyFile::Open(f.fs, f.path, testing::LnameKey(), mode, f.fatal, &key);
}

struct ReturnedCase {
  const char* what;
  std::function<void(std::vector<uint8_t>&)> damage;
  int code;
};

TEST(KeyCorruption, OpenReturns) {
  // The short header keeps 34 bytes, one fewer than the 35 it takes. Byte 31 is the entry length,
  // 47 in a sound file, and byte 29 the node capacity, 10; each is off by just one.
  const ReturnedCase cases[] = {
      {"short header", [](std::vector<uint8_t>& b) { b.resize(34); }, 38},
      {"empty file", [](std::vector<uint8_t>& b) { b.clear(); }, 38},
      {"entry length", [](std::vector<uint8_t>& b) { b[31] = 46; }, 27},
      {"node capacity", [](std::vector<uint8_t>& b) { b[29] = 11; }, 38},
  };
  for (const ReturnedCase& c : cases) {
    KeyFixture f;
    Fill(f);
    c.damage(f.Bytes());
    EXPECT_EQ(OpenCode(f), c.code) << c.what;
  }
  // Without Create there is no file at the path, which gives 46 and not the 38 of an empty file.
  KeyFixture missing;
  EXPECT_EQ(OpenCode(missing), 46);
}

TEST(KeyCorruption, SecondWriterIsASharingViolation) {
  KeyFixture f;
  // This writer has to stay open through both calls below. It denies other writers but not
  // readers, so the read-only open succeeds.
  auto key = f.Create();
  EXPECT_EQ(OpenCode(f), 32);
  EXPECT_EQ(OpenCode(f, platform::OpenMode::kReadOnly), 0);
}

struct FatalCase {
  const char* what;
  std::function<void(std::vector<uint8_t>&)> damage;
  int error;
};

TEST(KeyCorruption, OpenIsFatal) {
  // Byte 28 is 0x30 in a sound file: 0x20 clears one bit and 0x70 sets another. The tree has root
  // 3 and highest node 4, so root 9 is out of range, and cutting the file 100 bytes into node 3
  // leaves the root incomplete.
  const FatalCase cases[] = {
      {"duplicates bit", [](std::vector<uint8_t>& b) { b[28] = 0x20; }, 42},
      {"blanks bit", [](std::vector<uint8_t>& b) { b[28] = 0x70; }, 42},
      {"root beyond the end", [](std::vector<uint8_t>& b) { b.resize(3 * kNodeSize + 100); }, 38},
      {"root above highest", [](std::vector<uint8_t>& b) { SetU32(b, 0, 9); }, 38},
      {"root 0", [](std::vector<uint8_t>& b) { SetU32(b, 0, 0); }, 38},
      {"root entry count", [](std::vector<uint8_t>& b) { b[3 * kNodeSize] = 11; }, 38},
      {"height 0", [](std::vector<uint8_t>& b) { b[33] = 0; }, 38},
  };
  for (const FatalCase& c : cases) {
    KeyFixture f;
    Fill(f);
    c.damage(f.Bytes());
    try {
      OpenCode(f);
      ADD_FAILURE() << c.what << ": no fatal report";
    } catch (const FatalError& e) {
      EXPECT_EQ(e.error, c.error) << c.what;
      EXPECT_EQ(e.text, "/mem/ADDRES.K01") << c.what;
    }
  }
}

// Damage found while working: the operation stops with fatal 38, Check names the fault.
struct WorkingCase {
  const char* what;
  std::function<void(std::vector<uint8_t>&)> damage;
  const char* finding;  // a part of the expected finding
};

TEST(KeyCorruption, DamageFoundWhileWorking) {
  // A node has its entry count at byte 0, the next link at 1, the previous link at 5, the parent
  // at 9 and its entries from 13, each starting with a four-byte number. In root 3 that number is
  // a child node, so offset 13 is the pointer to node 1.
  const WorkingCase cases[] = {
      {"child out of range", [](std::vector<uint8_t>& b) { SetU32(b, 3 * kNodeSize + 13, 77); },
       "points to node 77, out of range"},
      {"leaf chain cycle", [](std::vector<uint8_t>& b) { SetU32(b, 4 * kNodeSize + 1, 1); },
       "node 4 links on to node 1 instead of node 0"},
      {"backward cycle", [](std::vector<uint8_t>& b) { SetU32(b, 1 * kNodeSize + 5, 4); },
       "node 1 links back to node 4"},
      {"leaf entry count", [](std::vector<uint8_t>& b) { b[2 * kNodeSize] = 200; },
       "node 2 holds 200 entries"},
      {"leaf link out of range", [](std::vector<uint8_t>& b) { SetU32(b, 2 * kNodeSize + 1, 500); },
       "node 2 links on to node 500"},
      {"child is its parent", [](std::vector<uint8_t>& b) { SetU32(b, 3 * kNodeSize + 13, 3); },
       "node 3 is pointed to twice"},
  };
  for (const WorkingCase& c : cases) {
    KeyFixture f;
    Fill(f);
    c.damage(f.Bytes());
    // Open has to accept the file here, so the cases leave alone the header and the root's entry
    // count, which Open checks itself.
    auto key = f.Open();
    std::vector<std::string> findings = testing::Findings(*key);
    bool named = false;
    for (const std::string& s : findings) named |= s.find(c.finding) != std::string::npos;
    EXPECT_TRUE(named) << c.what << ": " << (findings.empty() ? "no findings" : findings[0]);

    // Walks end: either the damage is stepped around or fatal 38 stops them.
    auto bounded = [&](const std::function<void()>& walk) {
      try {
        walk();
      } catch (const FatalError& e) {
        EXPECT_EQ(e.error, 38) << c.what;
      }
    };
    bounded([&] {
      KeyPosition pos = key->Begin();
      for (int i = 0; i < 1000 && key->StepForward(&pos); ++i) key->EntryAt(pos);
    });
    bounded([&] {
      KeyPosition pos = key->End();
      for (int i = 0; i < 1000 && key->StepBackward(&pos); ++i) key->EntryAt(pos);
    });
    bounded([&] {
      KeyPosition pos;
      key->Find(V("00024"), nullptr, &pos);
    });
    // The insert comes last because it can change the file, while the walks and the find need the
    // damage as it was made.
    bounded([&] { key->Insert(V("00030"), 30); });
  }
}

TEST(KeyCorruption, HighestNodeBeyondTheFileNeverWritesFarPastTheEnd) {
  KeyFixture f;
  Fill(f, 20);  // leaves 1 and 2 full, root 3
  SetU32(f.Bytes(), 8, 100000);
  auto key = f.Open();
  EXPECT_EQ(testing::WalkForward(*key).size(), 20u) << "reading is unaffected";
  try {
    key->Insert(V("00030"), 30);  // needs a new node
    ADD_FAILURE() << "no fatal report";
  } catch (const FatalError& e) {
    EXPECT_EQ(e.error, 38);
  }
  // The header block and nodes 1 to 3 make four blocks, so the refused insert has added nothing.
  EXPECT_EQ(f.Bytes().size(), 4u * kNodeSize);
}

TEST(KeyCorruption, CycleWalkStopsWithFatal38) {
  KeyFixture f;
  Fill(f);
  SetU32(f.Bytes(), 4 * kNodeSize + 1, 1);  // the last leaf links on to the first
  auto key = f.Open();
  KeyPosition pos = key->Begin();
  int steps = 0;
  try {
    while (key->StepForward(&pos) && steps < 100000) ++steps;
    ADD_FAILURE() << "the walk ended without a report after " << steps << " steps";
  } catch (const FatalError& e) {
    EXPECT_EQ(e.error, 38);
    // One lap round the leaves is 25 steps, so fewer than 100 means the walk was stopped before it
    // finished a fourth lap.
    EXPECT_LT(steps, 100);
  }
}

// Found by the store fuzzer: a leaf linked to itself both ways, in a file whose header claims
// billions of nodes. Walks are bounded by the nodes the file can hold, not by that claim.
TEST(KeyCorruption, SelfLinkedLeafUnderAHugeNodeCountStopsWithFatal38) {
  KeyFixture f;
  Fill(f, 5);                               // one leaf, node 1, which is the root
  SetU32(f.Bytes(), 8, 0xFFFFFFF0u);        // highest node in use
  SetU32(f.Bytes(), 1 * kNodeSize + 1, 1);  // next: itself
  // With both links set, the pair agrees with itself: comparing next with previous shows nothing
  // wrong, and the walk has to be stopped by its length.
  SetU32(f.Bytes(), 1 * kNodeSize + 5, 1);  // previous: itself
  auto key = f.Open();
  KeyPosition pos = key->Begin();
  int steps = 0;
  try {
    while (key->StepForward(&pos) && steps < 100000) ++steps;
    ADD_FAILURE() << "the walk ended without a report after " << steps << " steps";
  } catch (const FatalError& e) {
    EXPECT_EQ(e.error, 38);
    EXPECT_LT(steps, 100);
  }
}

TEST(KeyCorruption, CleanTreeHasNoFindingsAndDamageIsNamed) {
  KeyFixture f;
  Fill(f);
  auto key = f.Open();
  EXPECT_TRUE(testing::Findings(*key).empty());

  // Header offsets are 4 for the entry count, 12 for the last leaf, 16 for the last record and 20
  // for the first. A key starts four bytes into its entry, so '9' turns 00011, the first key of
  // node 2, into 90011, above the 00012 after it. Ten entries of 47 bytes from offset 13 end at
  // 483, so byte 511 is unused.
  const std::pair<std::function<void(std::vector<uint8_t>&)>, const char*> cases[] = {
      {[](std::vector<uint8_t>& b) { SetU32(b, 4, 24); }, "counts 24 entries, the leaves hold 25"},
      {[](std::vector<uint8_t>& b) { SetU32(b, 12, 2); }, "last leaf instead of node 4"},
      {[](std::vector<uint8_t>& b) { SetU32(b, 20, 2); }, "first record is 2 instead of 1"},
      {[](std::vector<uint8_t>& b) { SetU32(b, 16, 2); }, "last record is 2 instead of 25"},
      {[](std::vector<uint8_t>& b) { SetU32(b, 2 * kNodeSize + 9, 1); }, "node 2 names node 1"},
      {[](std::vector<uint8_t>& b) { b[3 * kNodeSize + 13 + 4] = '9'; }, "does not carry its last"},
      {[](std::vector<uint8_t>& b) { b[2 * kNodeSize + 13 + 4] = '9'; }, "out of order"},
      {[](std::vector<uint8_t>& b) { b[2 * kNodeSize + 511] = 1; }, "non-zero bytes after"},
  };
  for (const auto& [damage, finding] : cases) {
    KeyFixture g;
    Fill(g);
    damage(g.Bytes());
    auto k = g.Open();
    std::vector<std::string> findings = testing::Findings(*k);
    bool named = false;
    for (const std::string& s : findings) named |= s.find(finding) != std::string::npos;
    EXPECT_TRUE(named) << finding << ": " << (findings.empty() ? "no findings" : findings[0]);
  }
}

}  // namespace
}  // namespace rollbook::store
