// Stable identities for exported records: name-based UUIDs (RFC 4122 version 5, SHA-1).
//
// A record's UID is the version 5 UUID, in the namespace kRecordNamespace, of the text
//   <full path of ADDRES.DAT> "#" <record number> "#" <LNAME> "#" <FNAME>
// (the names without trailing blanks, in capitals as the keys compare them). Exporting the same
// file set again gives every record the same UID; a slot reused by another person gets a new
// one, and so does a record whose name is changed.
#ifndef ROLLBOOK_TOOLS_CONTACTS_UID_H_
#define ROLLBOOK_TOOLS_CONTACTS_UID_H_

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "tools/contacts/book_record.h"

namespace rollbook::tools {

// Which code compresses the blocks: the processor's SHA instructions where it has them, or the
// portable code everywhere (the two give the same digests; tests run both).
enum class Sha1Rounds { kFastest, kPortable };

// SHA-1 (FIPS 180-4) of what it is given, in pieces. A copy goes on from where the original
// stands, so that a common start is hashed once.
class Sha1Hasher {
 public:
  explicit Sha1Hasher(Sha1Rounds rounds = Sha1Rounds::kFastest);
  void Update(std::string_view data);
  std::array<uint8_t, 20> Finish() const;

 private:
  static constexpr size_t kBlock = 64;
  void Compress(const uint8_t* block);

  uint32_t h_[5] = {0x67452301, 0xEFCDAB89, 0x98BADCFE, 0x10325476, 0xC3D2E1F0};
  uint8_t block_[kBlock] = {};
  size_t used_ = 0;      // bytes of block_ given
  uint64_t length_ = 0;  // bytes given in all
  bool with_instructions_;
};

// SHA-1 of `data`.
std::array<uint8_t, 20> Sha1(std::string_view data);

// The version 5 UUID of `name` in the namespace given as 16 bytes, "xxxxxxxx-xxxx-...".
std::string NameUuid(const std::array<uint8_t, 16>& name_space, std::string_view name);

// The tool's namespace: 6f1c2a8e-3d4b-5c9a-8e7f-0b1d2c3e4f5a.
inline constexpr std::array<uint8_t, 16> kRecordNamespace = {
    0x6f, 0x1c, 0x2a, 0x8e, 0x3d, 0x4b, 0x5c, 0x9a, 0x8e, 0x7f, 0x0b, 0x1d, 0x2c, 0x3e, 0x4f, 0x5a};

// "urn:uuid:..." for `record` of the file set whose data file is `data_path`.
std::string RecordUid(std::string_view data_path, const BookRecord& record);

// The same for many records of one file set: the namespace and the path are hashed once.
class RecordUids {
 public:
  explicit RecordUids(std::string_view data_path);
  // Appends RecordUid(data_path, record).
  void Append(const BookRecord& record, std::string* out) const;

 private:
  Sha1Hasher prefix_;
};

}  // namespace rollbook::tools

#endif  // ROLLBOOK_TOOLS_CONTACTS_UID_H_
