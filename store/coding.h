// Little-endian integers in file bytes, for every file of the set.
#ifndef ROLLBOOK_STORE_CODING_H_
#define ROLLBOOK_STORE_CODING_H_

#include <cstdint>

namespace rollbook::store::coding {

// Integers are assembled and split one byte at a time, lowest byte first, so neither the host's
// byte order nor the pointer's alignment matters; no length is passed, so the caller must provide
// all 2 or 4 bytes.
inline uint16_t GetU16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
inline uint32_t GetU32(const uint8_t* p) {
  return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}
inline void PutU16(uint8_t* p, uint16_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}
inline void PutU32(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
  p[2] = static_cast<uint8_t>(v >> 16);
  p[3] = static_cast<uint8_t>(v >> 24);
}

}  // namespace rollbook::store::coding

#endif  // ROLLBOOK_STORE_CODING_H_
