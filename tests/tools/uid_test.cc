#include "tools/contacts/uid.h"

#include <gtest/gtest.h>

#include <string>

namespace rollbook::tools {
namespace {

std::string Hex(const std::array<uint8_t, 20>& hash) {
  constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  for (uint8_t b : hash) {
    out.push_back(kHex[b >> 4]);
    out.push_back(kHex[b & 0x0F]);
  }
  return out;
}

// Runs of "a" around the block size (64 bytes) and the length field (the last 8 of a block):
// 55 bytes leave room for the padding in the same block, 56 do not.
struct Sha1Case {
  size_t length;
  const char* digest;
};
constexpr Sha1Case kDigests[] = {
    {0, "da39a3ee5e6b4b0d3255bfef95601890afd80709"},
    {3, "7e240de74fb1ed08fa08d38063f6a6a91462a815"},
    {55, "c1c8bbdc22796e28c0e15163d20899b65621d65a"},
    {56, "c2db330f6083854c99d4b5bfb6e8f29f201be699"},
    {63, "03f09f5b158a7a8cdad920bddc29b81c18a551f5"},
    {64, "0098ba824b5c16427bd7a1122a5a442a25ec644d"},
    {65, "11655326c708d70319be2610e8a57d9a5b959d3b"},
    {119, "ee971065aaa017e0632a8ca6c77bb3bf8b1dfc56"},
    {120, "f34c1488385346a55709ba056ddd08280dd4c6d6"},
    {128, "ad5b3fdbcb526778c2839d2f151ea753995e26a0"},
};

// The processor's SHA instructions (where this machine has them) and the portable code.
constexpr Sha1Rounds kRounds[] = {Sha1Rounds::kFastest, Sha1Rounds::kPortable};

TEST(Sha1, DigestsAroundTheBlockBoundaries) {
  for (const Sha1Rounds rounds : kRounds) {
    for (const auto& c : kDigests) {
      const std::string text(c.length, 'a');
      if (rounds == Sha1Rounds::kFastest) {
        EXPECT_EQ(Hex(Sha1(text)), c.digest) << c.length;
      }
      // Given in two pieces split anywhere, and continued from a copy, the digest is the same.
      for (size_t split = 0; split <= c.length; ++split) {
        Sha1Hasher start(rounds);
        start.Update(std::string_view(text).substr(0, split));
        Sha1Hasher rest = start;
        rest.Update(std::string_view(text).substr(split));
        ASSERT_EQ(Hex(rest.Finish()), c.digest) << c.length << " split at " << split << " portable "
                                                << (rounds == Sha1Rounds::kPortable);
      }
    }
  }
}

// Bytes of every value, in texts of every length up to four blocks: the two codes agree.
TEST(Sha1, InstructionsAndPortableCodeAgree) {
  std::string text;
  uint32_t x = 0x9E3779B9;
  for (size_t length = 0; length <= 4 * 64 + 1; ++length) {
    Sha1Hasher fast(Sha1Rounds::kFastest), portable(Sha1Rounds::kPortable);
    fast.Update(text);
    portable.Update(text);
    ASSERT_EQ(Hex(fast.Finish()), Hex(portable.Finish())) << length;
    x = x * 1664525 + 1013904223;
    text.push_back(static_cast<char>(x >> 24));
  }
}

TEST(Uid, NameBasedUuids) {
  // The DNS namespace of RFC 4122.
  constexpr std::array<uint8_t, 16> kDns = {0x6b, 0xa7, 0xb8, 0x10, 0x9d, 0xad, 0x11, 0xd1,
                                            0x80, 0xb4, 0x00, 0xc0, 0x4f, 0xd4, 0x30, 0xc8};
  EXPECT_EQ(NameUuid(kDns, "python.org"), "886313e1-3b8a-5372-9b90-0c9aee199e5d");

  struct {
    const char* data_path;
    int32_t number;
    const char* last;
    const char* first;
    const char* uid;
  } cases[] = {
      {"/books/ADDRES.DAT", 7, "Smith", "ren", "urn:uuid:4ff43e6b-49a3-5484-8d62-77bc1d6f035e"},
      // The namespace and the path fill more than a block.
      {"/home/a-rather-long-user-name/address-books/the-family-and-friends/ADDRES.DAT", 123456,
       "O'Brien-Smythe", "Mary Ann", "urn:uuid:86785cb2-a768-5a45-bb70-1b77385265dc"},
  };
  for (const auto& c : cases) {
    BookRecord r;
    r.number = c.number;
    store::Assign(r.record.LNAME, c.last);
    store::Assign(r.record.FNAME, c.first);
    EXPECT_EQ(RecordUid(c.data_path, r), c.uid) << c.data_path;
    RecordUids uids(c.data_path);
    std::string appended = "x";
    uids.Append(r, &appended);
    uids.Append(r, &appended);
    EXPECT_EQ(appended, "x" + std::string(c.uid) + c.uid);
  }
}

}  // namespace
}  // namespace rollbook::tools
