// The address record of the file ADDRES: eight fixed fields (144 bytes on disk), the 210-character
// memo COMMENTS and its 7 x 30 line view MEMO_LINES, and the file declaration that the data and
// key file headers repeat.
//
//   record data (144 bytes, after the 5-byte slot prefix):
//     off len  field                off len  field
//       0  15  LNAME    text          73  30  CITY_PROV   text
//      15  15  FNAME    text         103   7  POSTALCODE  text
//      30  30  ADDRESS  text         110   4  BIRTHDATE   i32 LE, day number, 0 = none
//      60  13  PHONE    "(###)###-####" 114  30  MISCELLANEOU text
//
// Text fields hold exactly their width in code page 437 bytes, padded with spaces, no terminator.
#ifndef ROLLBOOK_STORE_RECORD_H_
#define ROLLBOOK_STORE_RECORD_H_

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace rollbook::store {

inline constexpr int kRecordData = 144;
inline constexpr int kMemoSize = 210;
inline constexpr int kMemoLines = 7;
inline constexpr int kMemoLineWidth = 30;
static_assert(kMemoLines * kMemoLineWidth == kMemoSize);

template <size_t N>
using Text = std::array<char, N>;

// The ADD record: the fields in storage order.
struct AddressRecord {
  Text<15> LNAME;
  Text<15> FNAME;
  Text<30> ADDRESS;
  Text<13> PHONE;
  Text<30> CITY_PROV;
  Text<7> POSTALCODE;
  int32_t BIRTHDATE = 0;
  Text<30> MISCELLANEOU;

  AddressRecord() { Blank(); }
  // Every text field to spaces and the birth date to 0.
  void Blank();
  friend bool operator==(const AddressRecord&, const AddressRecord&) = default;
};

// The memo COMMENTS: 210 characters, padded with spaces.
using Memo = Text<kMemoSize>;

// MEMO_LINES(n), n from 1 to 7: characters 30n-29 to 30n of the memo, the same storage.
// REQUIRES: 1 <= n <= 7.
inline std::span<char, kMemoLineWidth> MemoLine(Memo& memo, int n) {
  return std::span<char, kMemoLineWidth>(memo.data() + (n - 1) * kMemoLineWidth, kMemoLineWidth);
}
inline std::span<const char, kMemoLineWidth> MemoLine(const Memo& memo, int n) {
  return std::span<const char, kMemoLineWidth>(memo.data() + (n - 1) * kMemoLineWidth,
                                               kMemoLineWidth);
}

// The 144 bytes of `record` as stored.
void EncodeRecord(const AddressRecord& record, uint8_t out[kRecordData]);
AddressRecord DecodeRecord(const uint8_t data[kRecordData]);
// The same into *record, every field overwritten.
void DecodeRecord(const uint8_t data[kRecordData], AddressRecord* record);

// Text helpers. Assign pads with spaces or cuts to the field's width.
template <size_t N>
void Assign(Text<N>& field, std::string_view value) {
  size_t n = value.size() < N ? value.size() : N;
  for (size_t i = 0; i < n; ++i) field[i] = value[i];
  for (size_t i = n; i < N; ++i) field[i] = ' ';
}
template <size_t N>
std::string_view View(const Text<N>& field) {
  return std::string_view(field.data(), N);
}
template <size_t N>
std::string_view View(std::span<const char, N> field) {
  return std::string_view(field.data(), N);
}
inline std::string_view TrimRight(std::string_view s) {
  while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
  return s;
}
inline std::string_view Trim(std::string_view s) {
  s = TrimRight(s);
  while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
  return s;
}

// ---- The file declaration ---------------------------------------------------------------------

inline constexpr const char* kDataFileName = "ADDRES.DAT";

enum class FieldType : uint8_t { kLong = 1, kText = 3, kPicture = 4 };

struct FieldDecl {
  FieldType type;
  const char* name;  // with the prefix, cut to 16 characters
  uint16_t offset;
  uint16_t length;
  uint16_t picture;  // 1-based picture entry, 0 = none
};

inline constexpr FieldDecl kFields[] = {
    {FieldType::kText, "ADD:LNAME", 0, 15, 0},
    {FieldType::kText, "ADD:FNAME", 15, 15, 0},
    {FieldType::kText, "ADD:ADDRESS", 30, 30, 0},
    {FieldType::kPicture, "ADD:PHONE", 60, 13, 1},
    {FieldType::kText, "ADD:CITY_PROV", 73, 30, 0},
    {FieldType::kText, "ADD:POSTALCODE", 103, 7, 0},
    {FieldType::kLong, "ADD:BIRTHDATE", 110, 4, 0},
    {FieldType::kText, "ADD:MISCELLANEOU", 114, 30, 0},
};
inline constexpr int kFieldCount = 8;

inline constexpr const char* kPhonePicture = "P(###)###-####P";

// Keys, in declaration order: key n has the key file ".K0n".
enum class Key { BY_LNAME = 1, BY_FNAME = 2 };
inline constexpr int kKeyCount = 2;
inline constexpr int kKeyLength = 43;

struct KeyComponent {
  FieldType type;
  uint16_t field;  // 1-based field number
  uint16_t offset;
  uint8_t length;
};

inline constexpr uint8_t kKeyDuplicates = 0x10;
inline constexpr uint8_t kKeyNoCase = 0x20;
inline constexpr uint8_t kKeyBlanksEntered = 0x40;

struct KeyDecl {
  const char* name;
  uint8_t attributes;
  uint8_t length;
  std::array<KeyComponent, 3> components;
};

inline constexpr KeyDecl kKeys[kKeyCount] = {
    {"ADD:BY_LNAME",
     kKeyDuplicates | kKeyNoCase,
     kKeyLength,
     {{{FieldType::kText, 1, 0, 15},
       {FieldType::kText, 2, 15, 15},
       {FieldType::kPicture, 4, 60, 13}}}},
    {"ADD:BY_FNAME",
     kKeyDuplicates | kKeyNoCase,
     kKeyLength,
     {{{FieldType::kText, 2, 15, 15},
       {FieldType::kText, 1, 0, 15},
       {FieldType::kPicture, 4, 60, 13}}}},
};

inline const KeyDecl& DeclOf(Key key) { return kKeys[static_cast<int>(key) - 1]; }

}  // namespace rollbook::store

#endif  // ROLLBOOK_STORE_RECORD_H_
