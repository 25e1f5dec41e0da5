/*
 * Converts an address record to and from its 144 stored bytes. The offsets must agree between
 * encoder and decoder and with kFields. Text passes through Put and Get as raw bytes, neither
 * padded nor checked.
 */
#include "store/record.h"

#include <cstring>

namespace rollbook::store {
namespace {

template <size_t N>
void Put(const Text<N>& field, uint8_t* out) {
  std::memcpy(out, field.data(), N);
}
template <size_t N>
void Get(const uint8_t* in, Text<N>& field) {
  std::memcpy(field.data(), in, N);
}

}  // namespace

// The constructor relies on this: the text arrays have no initialiser, so a field left out here
// would start indeterminate.
void AddressRecord::Blank() {
  LNAME.fill(' ');
  FNAME.fill(' ');
  ADDRESS.fill(' ');
  PHONE.fill(' ');
  CITY_PROV.fill(' ');
  POSTALCODE.fill(' ');
  BIRTHDATE = 0;
  MISCELLANEOU.fill(' ');
}

void EncodeRecord(const AddressRecord& r, uint8_t out[kRecordData]) {
  Put(r.LNAME, out + 0);
  Put(r.FNAME, out + 15);
  Put(r.ADDRESS, out + 30);
  Put(r.PHONE, out + 60);
  Put(r.CITY_PROV, out + 73);
  Put(r.POSTALCODE, out + 103);
  uint32_t d = static_cast<uint32_t>(r.BIRTHDATE);
  // Lowest byte first whatever the host's byte order: 1000 (0x3E8) is stored as E8 03 00 00.
  for (int i = 0; i < 4; ++i) out[110 + i] = static_cast<uint8_t>(d >> (8 * i));
  Put(r.MISCELLANEOU, out + 114);
}

void DecodeRecord(const uint8_t in[kRecordData], AddressRecord* r) {
  Get(in + 0, r->LNAME);
  Get(in + 15, r->FNAME);
  Get(in + 30, r->ADDRESS);
  Get(in + 60, r->PHONE);
  Get(in + 73, r->CITY_PROV);
  Get(in + 103, r->POSTALCODE);
  uint32_t d = 0;
  for (int i = 0; i < 4; ++i) d |= static_cast<uint32_t>(in[110 + i]) << (8 * i);
  r->BIRTHDATE = static_cast<int32_t>(d);
  Get(in + 114, r->MISCELLANEOU);
}

AddressRecord DecodeRecord(const uint8_t in[kRecordData]) {
  AddressRecord r;
  DecodeRecord(in, &r);
  return r;
}

}  // namespace rollbook::store
