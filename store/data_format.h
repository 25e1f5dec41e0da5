// Data file: an 85-byte header, the descriptor area that repeats the file declaration, then one
// 149-byte slot per record. All integers little-endian.
//
//   area               offset  size
//   header                  0    85
//   field descriptors      85   8 x 27
//   key descriptors       301   2 x (19 + 3 x 6)
//   picture entries       375   2 + 16
//   array entries         393   0
//   record slots          393   149 each; slot n at record_offset + (n - 1) * 149
//
//   header:
//     0  "T3"                     33  u32 first slot of the free chain (0: empty)
//     2  u16 attributes (0x00A8)  37  12  record name, "RECORD" space-padded
//     4  u8  keys                 49  12  memo name, "COMMENTS" space-padded
//     5  u32 slots in use         61  3   file prefix "ADD"
//     9  u32 deleted records      64  3   record prefix, spaces
//    13  u16 field descriptors    67  u16 memo length (210)
//    15  u16 picture entries      69  u16 reserved, 0
//    17  u16 array entries        71  u32 transaction marker, 0
//    19  u16 slot length (149)    75  u32 time of the last change (time value)
//    21  u32 record_offset (393)  79  u32 date of the last change (day number)
//    25  u32 highest live record  83  u16 header check word, 0
//    29  u32 lowest live record
//
//   field descriptor (27): 0 u8 type, 1 name(16), 17 u16 offset, 19 u16 length, 21 u8 digits,
//     22 u8 places, 23 u16 array entry, 25 u16 picture entry
//   key descriptor (19): 0 u8 components, 1 name(16), 17 u8 attributes, 18 u8 length;
//     then per component (6): 0 u8 type, 1 u16 field number, 3 u16 offset, 5 u8 length
//   picture entry: u16 length + 1, the picture, a zero byte
//
//   slot: 0 u8 status, 1 u32 memo block (live) or next free slot (deleted), 5 data(144)
//
// Invariants (hold after every operation):
//   1. The free chain links exactly the deleted slots, most recently deleted first, and the
//      deleted count is its length.
//   2. highest/lowest name the highest and lowest live slot, 0 when there is none.
//   3. The file ends at record_offset + slots * 149.
#ifndef ROLLBOOK_STORE_DATA_FORMAT_H_
#define ROLLBOOK_STORE_DATA_FORMAT_H_

#include <array>
#include <cstdint>
#include <vector>

#include "platform/clock.h"
#include "platform/file_system.h"
#include "store/record.h"

namespace rollbook::store {

inline constexpr int kHeaderSize = 85;
inline constexpr int kFieldDescSize = 27;
inline constexpr int kKeyDescSize = 19;
inline constexpr int kComponentSize = 6;
inline constexpr int kKeyComponents = 3;
inline constexpr int kPictureEntrySize = 2 + 16;
inline constexpr int kDescriptorArea =
    kFieldCount * kFieldDescSize + kKeyCount * (kKeyDescSize + kKeyComponents * kComponentSize) +
    kPictureEntrySize;
inline constexpr int kRecordAreaOffset = kHeaderSize + kDescriptorArea;
inline constexpr int kSlotPrefix = 5;
inline constexpr int kSlotSize = kSlotPrefix + kRecordData;
static_assert(kDescriptorArea == 308 && kRecordAreaOffset == 393 && kSlotSize == 149);

// Attribute word.
inline constexpr uint16_t kAttrLock = 0x0001;
inline constexpr uint16_t kAttrCipherHeader = 0x0002;
inline constexpr uint16_t kAttrCipherData = 0x0004;
inline constexpr uint16_t kAttrMemo = 0x0008;
inline constexpr uint16_t kAttrNoOpen = 0x0010;
inline constexpr uint16_t kAttrReuse = 0x0020;
inline constexpr uint16_t kAttrCreate = 0x0080;
inline constexpr uint16_t kDeclaredAttributes = kAttrMemo | kAttrReuse | kAttrCreate;
static_assert(kDeclaredAttributes == 0x00A8);

// Status byte of a slot.
inline constexpr uint8_t kStatusAdded = 0x01;
inline constexpr uint8_t kStatusUpdated = 0x04;
inline constexpr uint8_t kStatusDeleted = 0x10;
inline constexpr uint8_t kStatusHeld = 0x40;

struct DataHeader {
  std::array<char, 2> signature{'T', '3'};
  uint16_t attributes = kDeclaredAttributes;
  uint8_t keys = kKeyCount;
  uint32_t slots = 0;
  uint32_t deleted = 0;
  uint16_t fields = kFieldCount;
  uint16_t pictures = 1;
  uint16_t arrays = 0;
  uint16_t slot_length = kSlotSize;
  uint32_t record_offset = kRecordAreaOffset;
  uint32_t highest = 0;
  uint32_t lowest = 0;
  uint32_t free_head = 0;
  std::array<char, 12> record_name{'R', 'E', 'C', 'O', 'R', 'D', ' ', ' ', ' ', ' ', ' ', ' '};
  std::array<char, 12> memo_name{'C', 'O', 'M', 'M', 'E', 'N', 'T', 'S', ' ', ' ', ' ', ' '};
  std::array<char, 3> file_prefix{'A', 'D', 'D'};
  std::array<char, 3> record_prefix{' ', ' ', ' '};
  uint16_t memo_length = kMemoSize;
  uint16_t reserved = 0;
  uint32_t transaction = 0;
  uint32_t time = 0;
  uint32_t date = 0;
  uint16_t check = 0;
  friend bool operator==(const DataHeader&, const DataHeader&) = default;
};

void EncodeDataHeader(const DataHeader& header, uint8_t out[kHeaderSize]);
DataHeader DecodeDataHeader(const uint8_t in[kHeaderSize]);

// The declaration's descriptors as written by a create.
std::vector<uint8_t> EncodeFieldDescriptors();
std::vector<uint8_t> EncodeKeyDescriptor(const KeyDecl& key);
std::vector<uint8_t> EncodePictureEntries();

// Puts a new change stamp into `header`: now, or one hundredth later when now equals the stamp
// already there, so two consecutive changes never carry the same stamp.
void TakeStamp(DataHeader* header, platform::Clock& clock);

// The open-time tests of a data file, in order; the first failing test decides the error:
//   fewer than 85 header bytes, or not "T3"                         36 fatal
//   attribute 0x0002 or 0x0004 differs                              47 fatal
//   attribute 0x0010 set                                            27 returned
//   slot length, key count, attributes 0x0008/0x0020 differ, or a
//     field descriptor cannot be read in full                       47 fatal
//   a key descriptor or component cannot be read in full            38 fatal
//   a key's length or attributes 0x10/0x20/0x40 differ              42 fatal
//   memo length differs                                             47 fatal
//   record area starting inside the header or the descriptors read  36 fatal
struct DataCheck {
  int error = 0;
  bool fatal = false;
  bool io_failed = false;  // error is the system's number from a failed read
};
DataCheck CheckDataFile(platform::File& file, DataHeader* header);

}  // namespace rollbook::store

#endif  // ROLLBOOK_STORE_DATA_FORMAT_H_
