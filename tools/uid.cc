/*
 * Derives a stable identifier for an address record from its content, with no stored state.
 * RecordUid joins the data path, record number and names into one string, NameUuid hashes that
 * behind a namespace with Sha1, and the digest is cut and marked as a UUID. Equal inputs give
 * equal identifiers, so a change to the string's layout changes every identifier.
 */
#include "tools/uid.h"

#include <cctype>
#include <cstdio>

namespace rollbook::tools {
namespace {

// n must lie between 1 and 31, since a shift by 32 is undefined; the callers use 1, 5 and 30.
uint32_t Rotl(uint32_t x, int n) { return (x << n) | (x >> (32 - n)); }

std::string Upper(std::string_view s) {
  std::string out(s);
  // The cast matters: toupper is undefined for a negative char other than EOF.
  for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return out;
}

}  // namespace

std::array<uint8_t, 20> Sha1(std::string_view data) {
  uint32_t h[5] = {0x67452301, 0xEFCDAB89, 0x98BADCFE, 0x10325476, 0xC3D2E1F0};
  std::string msg(data);
  uint64_t bits = uint64_t{data.size()} * 8;
  // Padding fills whole blocks of 64 bytes, the last 8 holding the length in bits. With 55 bytes
  // of data one block suffices; with 56 the marker makes 57 and the zeros run on to 120, giving
  // two blocks.
  msg.push_back(static_cast<char>(0x80));
  while (msg.size() % 64 != 56) msg.push_back('\0');
  for (int i = 7; i >= 0; --i) msg.push_back(static_cast<char>(bits >> (8 * i)));
  for (size_t block = 0; block < msg.size(); block += 64) {
    uint32_t w[80];
    for (int i = 0; i < 16; ++i) {
      const auto* p = reinterpret_cast<const uint8_t*>(msg.data() + block + 4 * i);
      // Assembled byte by byte, so the host's byte order does not matter.
      w[i] = uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | p[3];
    }
    for (int i = 16; i < 80; ++i) w[i] = Rotl(w[i - 3] ^ w[i - 8] ^ w[i - 14] ^ w[i - 16], 1);
    uint32_t a = h[0], b = h[1], c = h[2], d = h[3], e = h[4];
    for (int i = 0; i < 80; ++i) {
      uint32_t f, k;
      if (i < 20) {
        f = (b & c) | (~b & d);
        k = 0x5A827999;
      } else if (i < 40) {
        f = b ^ c ^ d;
        k = 0x6ED9EBA1;
      } else if (i < 60) {
        f = (b & c) | (b & d) | (c & d);
        k = 0x8F1BBCDC;
      } else {
        f = b ^ c ^ d;
        k = 0xCA62C1D6;
      }
      uint32_t t = Rotl(a, 5) + f + e + k + w[i];
      e = d;
      d = c;
      c = Rotl(b, 30);
      b = a;
      a = t;
    }
    h[0] += a;
    h[1] += b;
    h[2] += c;
    h[3] += d;
    h[4] += e;
  }
  std::array<uint8_t, 20> out{};
  for (int i = 0; i < 20; ++i) out[i] = static_cast<uint8_t>(h[i / 4] >> (24 - 8 * (i % 4)));
  return out;
}

std::string NameUuid(const std::array<uint8_t, 16>& name_space, std::string_view name) {
  std::string input(reinterpret_cast<const char*>(name_space.data()), name_space.size());
  input += name;
  std::array<uint8_t, 20> hash = Sha1(input);
  // Only the top four bits change: 0xAB becomes 0x5B.
  hash[6] = static_cast<uint8_t>((hash[6] & 0x0F) | 0x50);  // version 5
  hash[8] = static_cast<uint8_t>((hash[8] & 0x3F) | 0x80);  // RFC 4122 variant
  std::string out;
  char hex[3];
  for (int i = 0; i < 16; ++i) {
    if (i == 4 || i == 6 || i == 8 || i == 10) out.push_back('-');
    std::snprintf(hex, sizeof hex, "%02x", hash[i]);
    out += hex;
  }
  return out;
}

// A new path, number or name yields a new identifier; a change of ASCII case in a name does not.
std::string RecordUid(std::string_view data_path, const BookRecord& r) {
  std::string name(data_path);
  name += "#" + std::to_string(r.number);
  name += "#" + Upper(store::TrimRight(store::View(r.record.LNAME)));
  name += "#" + Upper(store::TrimRight(store::View(r.record.FNAME)));
  return "urn:uuid:" + NameUuid(kRecordNamespace, name);
}

}  // namespace rollbook::tools
