/*
 * Converts the header and the declared fields, keys and pictures to the byte layout of the data
 * file, and tests an existing file against those declarations. EncodeDataHeader and
 * DecodeDataHeader repeat the same offsets and must be changed together. The descriptor encoders
 * start from zeroed buffers, so a byte they do not set is zero. CheckDataFile walks the header,
 * the field descriptors and the key descriptors in the order they lie in the file.
 */
#include "store/data_format.h"

#include <cstring>

#include "platform/day_number.h"
#include "store/coding.h"
#include "store/errors.h"

namespace rollbook::store {

using coding::GetU16;
using coding::GetU32;
using coding::PutU16;
using coding::PutU32;

namespace {

// The length comes from the array's type and no terminator is written. An array in DataHeader that
// grows would therefore run into the next field: record_name at 37 has 12 bytes before memo_name
// at 49.
template <size_t N>
void PutChars(uint8_t* out, const std::array<char, N>& a) {
  std::memcpy(out, a.data(), N);
}
template <size_t N>
void GetChars(const uint8_t* in, std::array<char, N>* a) {
  std::memcpy(a->data(), in, N);
}

// `text` space-padded (or cut) to n bytes.
void PutName(uint8_t* out, const char* text, size_t n) {
  size_t len = std::strlen(text);
  // "ABC" with n = 5 becomes "ABC" and two spaces; a longer text loses its tail, and no zero byte
  // is written.
  for (size_t i = 0; i < n; ++i) out[i] = i < len ? static_cast<uint8_t>(text[i]) : ' ';
}

// Reads exactly n bytes at offset. False on a short read; *status takes a failure.
bool ReadFull(platform::File& file, uint64_t offset, void* buf, size_t n,
              platform::IoStatus* status) {
  size_t got = 0;
  *status = file.ReadAt(offset, buf, n, &got);
  // A file that ends too soon gives false with a good status, so callers look at the status to
  // tell that from a failed read.
  return status->ok() && got == n;
}

}  // namespace

// The fields are packed without padding, many at odd offsets, so the struct cannot be copied as a
// whole. The last one takes bytes 83 and 84.
void EncodeDataHeader(const DataHeader& h, uint8_t out[kHeaderSize]) {
  PutChars(out + 0, h.signature);
  PutU16(out + 2, h.attributes);
  out[4] = h.keys;
  PutU32(out + 5, h.slots);
  PutU32(out + 9, h.deleted);
  PutU16(out + 13, h.fields);
  PutU16(out + 15, h.pictures);
  PutU16(out + 17, h.arrays);
  PutU16(out + 19, h.slot_length);
  PutU32(out + 21, h.record_offset);
  PutU32(out + 25, h.highest);
  PutU32(out + 29, h.lowest);
  PutU32(out + 33, h.free_head);
  PutChars(out + 37, h.record_name);
  PutChars(out + 49, h.memo_name);
  PutChars(out + 61, h.file_prefix);
  PutChars(out + 64, h.record_prefix);
  PutU16(out + 67, h.memo_length);
  PutU16(out + 69, h.reserved);
  PutU32(out + 71, h.transaction);
  PutU32(out + 75, h.time);
  PutU32(out + 79, h.date);
  PutU16(out + 83, h.check);
}

// Accepts whatever bytes it is given; testing the values is left to the callers.
DataHeader DecodeDataHeader(const uint8_t in[kHeaderSize]) {
  DataHeader h;
  GetChars(in + 0, &h.signature);
  h.attributes = GetU16(in + 2);
  h.keys = in[4];
  h.slots = GetU32(in + 5);
  h.deleted = GetU32(in + 9);
  h.fields = GetU16(in + 13);
  h.pictures = GetU16(in + 15);
  h.arrays = GetU16(in + 17);
  h.slot_length = GetU16(in + 19);
  h.record_offset = GetU32(in + 21);
  h.highest = GetU32(in + 25);
  h.lowest = GetU32(in + 29);
  h.free_head = GetU32(in + 33);
  GetChars(in + 37, &h.record_name);
  GetChars(in + 49, &h.memo_name);
  GetChars(in + 61, &h.file_prefix);
  GetChars(in + 64, &h.record_prefix);
  h.memo_length = GetU16(in + 67);
  h.reserved = GetU16(in + 69);
  h.transaction = GetU32(in + 71);
  h.time = GetU32(in + 75);
  h.date = GetU32(in + 79);
  h.check = GetU16(in + 83);
  return h;
}

std::vector<uint8_t> EncodeFieldDescriptors() {
  std::vector<uint8_t> out(kFieldCount * kFieldDescSize, 0);
  for (int i = 0; i < kFieldCount; ++i) {
    const FieldDecl& f = kFields[i];
    uint8_t* d = out.data() + i * kFieldDescSize;
    d[0] = static_cast<uint8_t>(f.type);
    PutName(d + 1, f.name, 16);
    PutU16(d + 17, f.offset);
    PutU16(d + 19, f.length);
    // 21 decimal digits, 22 decimal places, 23 array entry: 0 for every field of this file.
    PutU16(d + 25, f.picture);
  }
  return out;
}

std::vector<uint8_t> EncodeKeyDescriptor(const KeyDecl& key) {
  std::vector<uint8_t> out(kKeyDescSize + kKeyComponents * kComponentSize, 0);
  // The component count leads the descriptor because a reader needs it to find the next one:
  // CheckDataFile steps over this many components.
  out[0] = kKeyComponents;
  PutName(out.data() + 1, key.name, 16);
  out[17] = key.attributes;
  out[18] = key.length;
  for (int i = 0; i < kKeyComponents; ++i) {
    const KeyComponent& c = key.components[i];
    uint8_t* d = out.data() + kKeyDescSize + i * kComponentSize;
    d[0] = static_cast<uint8_t>(c.type);
    PutU16(d + 1, c.field);
    PutU16(d + 3, c.offset);
    d[5] = c.length;
  }
  return out;
}

std::vector<uint8_t> EncodePictureEntries() {
  std::vector<uint8_t> out(kPictureEntrySize, 0);
  size_t len = std::strlen(kPhonePicture);
  // The stored length includes the closing zero byte, so a picture of 5 characters is stored as 6.
  // The entry must have room for the two length bytes, the text and that zero.
  PutU16(out.data(), static_cast<uint16_t>(len + 1));
  std::memcpy(out.data() + 2, kPhonePicture, len);  // and the zero byte already there
  return out;
}

void TakeStamp(DataHeader* header, platform::Clock& clock) {
  platform::DateTime now = clock.Now();
  uint32_t date = static_cast<uint32_t>(platform::DayNumberOf(now));
  uint32_t time = static_cast<uint32_t>(platform::TimeValueOf(now));
  // Two changes within one clock unit would get the same stamp, so the time is moved on by one:
  // with 500 in the header and 500 on the clock, 501 is stored.
  if (date == header->date && time == header->time) ++time;
  header->date = date;
  header->time = time;
}

// The first test that fails decides the result, so their order fixes which error a file with
// several faults gets. *header is set only when all of them pass.
DataCheck CheckDataFile(platform::File& file, DataHeader* header) {
  platform::IoStatus status;
  // Holds status by reference, so it reports the read that failed last and must be called before
  // another one.
  auto failed_io = [&]() { return DataCheck{status.dos, true, true}; };

  uint8_t raw[kHeaderSize];
  if (!ReadFull(file, 0, raw, kHeaderSize, &status)) {
    if (!status.ok()) return failed_io();
    return {kInvalidDataFile, true};
  }
  DataHeader h = DecodeDataHeader(raw);
  if (h.signature[0] != 'T' || h.signature[1] != '3') return {kInvalidDataFile, true};

  // Tested ahead of kAttrNoOpen, so a file that fails both is reported as
  // kInvalidRecordDeclaration.
  const uint16_t cipher = kAttrCipherHeader | kAttrCipherData;
  if ((h.attributes & cipher) != (kDeclaredAttributes & cipher)) {
    return {kInvalidRecordDeclaration, true};
  }
  if (h.attributes & kAttrNoOpen) return {kDataFileDoesNotMatch, false};

  const uint16_t layout = kAttrMemo | kAttrCipherHeader | kAttrCipherData | kAttrReuse;
  static_assert(kSlotSize == kRecordData + kSlotPrefix);
  if (h.slot_length != kSlotSize || h.keys != kKeyCount ||
      (h.attributes & layout) != (kDeclaredAttributes & layout)) {
    return {kInvalidRecordDeclaration, true};
  }
  uint64_t at = kHeaderSize;
  // The field descriptors are read to make sure they are there and to move past them; their
  // contents are not compared.
  if (h.fields > 0) {
    std::vector<uint8_t> fields(size_t{h.fields} * kFieldDescSize);
    if (!ReadFull(file, at, fields.data(), fields.size(), &status)) {
      if (!status.ok()) return failed_io();
      return {kInvalidRecordDeclaration, true};
    }
    at += fields.size();
  }

  // Every key descriptor must be readable before any is compared.
  struct ReadKey {
    uint8_t attributes;
    uint8_t length;
  };
  std::vector<ReadKey> keys;
  for (int k = 0; k < kKeyCount; ++k) {
    uint8_t desc[kKeyDescSize];
    if (!ReadFull(file, at, desc, kKeyDescSize, &status)) {
      if (!status.ok()) return failed_io();
      return {kInvalidKeyFile, true};
    }
    at += kKeyDescSize;
    // desc[0] is the component count from the file. With 0 there is nothing to read, and the next
    // descriptor follows at once.
    std::vector<uint8_t> components(size_t{desc[0]} * kComponentSize);
    if (!components.empty() && !ReadFull(file, at, components.data(), components.size(), &status)) {
      if (!status.ok()) return failed_io();
      return {kInvalidKeyFile, true};
    }
    at += components.size();
    keys.push_back({desc[17], desc[18]});
  }
  // Only these attribute bits and the key length are compared, not the name or the components.
  const uint8_t key_bits = kKeyDuplicates | kKeyNoCase | kKeyBlanksEntered;
  for (int k = 0; k < kKeyCount; ++k) {
    if (keys[k].length != kKeys[k].length ||
        (keys[k].attributes & key_bits) != (kKeys[k].attributes & key_bits)) {
      return {kInvalidKeyDeclaration, true};
    }
  }
  if (h.memo_length != kMemoSize) return {kInvalidRecordDeclaration, true};
  // The slots must not overlap what was just read: a write to slot 1 would damage the header.
  if (h.record_offset < at) return {kInvalidDataFile, true};
  *header = h;
  return {};
}

}  // namespace rollbook::store
