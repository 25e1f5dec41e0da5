#include "tools/contacts/uid.h"

#include <algorithm>
#include <cctype>
#include <cstring>

namespace rollbook::tools {
namespace {

uint32_t Rotl(uint32_t x, int n) { return (x << n) | (x >> (32 - n)); }

}  // namespace

void Sha1Hasher::Compress(const uint8_t* block) {
  uint32_t w[80];
  for (int i = 0; i < 16; ++i) {
    const uint8_t* p = block + 4 * i;
    w[i] = uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | p[3];
  }
  for (int i = 16; i < 80; ++i) w[i] = Rotl(w[i - 3] ^ w[i - 8] ^ w[i - 14] ^ w[i - 16], 1);
  uint32_t a = h_[0], b = h_[1], c = h_[2], d = h_[3], e = h_[4];
  // The four rounds of twenty steps, each with its own function and constant.
  auto step = [&a, &b, &c, &d, &e](uint32_t f, uint32_t k, uint32_t word) {
    uint32_t t = Rotl(a, 5) + f + e + k + word;
    e = d;
    d = c;
    c = Rotl(b, 30);
    b = a;
    a = t;
  };
  for (int i = 0; i < 20; ++i) step((b & c) | (~b & d), 0x5A827999, w[i]);
  for (int i = 20; i < 40; ++i) step(b ^ c ^ d, 0x6ED9EBA1, w[i]);
  for (int i = 40; i < 60; ++i) step((b & c) | (b & d) | (c & d), 0x8F1BBCDC, w[i]);
  for (int i = 60; i < 80; ++i) step(b ^ c ^ d, 0xCA62C1D6, w[i]);
  h_[0] += a;
  h_[1] += b;
  h_[2] += c;
  h_[3] += d;
  h_[4] += e;
}

void Sha1Hasher::Update(std::string_view data) {
  length_ += data.size();
  const auto* p = reinterpret_cast<const uint8_t*>(data.data());
  size_t left = data.size();
  if (used_ > 0) {
    size_t take = std::min(left, kBlock - used_);
    std::memcpy(block_ + used_, p, take);
    used_ += take;
    p += take;
    left -= take;
    if (used_ < kBlock) return;
    Compress(block_);
    used_ = 0;
  }
  for (; left >= kBlock; p += kBlock, left -= kBlock) Compress(p);
  std::memcpy(block_, p, left);
  used_ = left;
}

std::array<uint8_t, 20> Sha1Hasher::Finish() const {
  Sha1Hasher last = *this;
  const uint64_t bits = length_ * 8;
  // 0x80, zeros up to 56 bytes into a block, then the length in bits, big-endian.
  uint8_t pad[kBlock + 8] = {0x80};
  size_t zeros = (used_ < 56 ? 56 : 56 + kBlock) - used_;
  for (int i = 0; i < 8; ++i)
    pad[zeros + static_cast<size_t>(i)] = static_cast<uint8_t>(bits >> (56 - 8 * i));
  last.Update(std::string_view(reinterpret_cast<const char*>(pad), zeros + 8));
  std::array<uint8_t, 20> out{};
  for (int i = 0; i < 20; ++i) out[i] = static_cast<uint8_t>(last.h_[i / 4] >> (24 - 8 * (i % 4)));
  return out;
}

std::array<uint8_t, 20> Sha1(std::string_view data) {
  Sha1Hasher hasher;
  hasher.Update(data);
  return hasher.Finish();
}

namespace {

// The version 5 UUID of what `hasher` was given, "xxxxxxxx-xxxx-..." appended to `out`.
void AppendUuid(const Sha1Hasher& hasher, std::string* out) {
  std::array<uint8_t, 20> hash = hasher.Finish();
  hash[6] = static_cast<uint8_t>((hash[6] & 0x0F) | 0x50);  // version 5
  hash[8] = static_cast<uint8_t>((hash[8] & 0x3F) | 0x80);  // RFC 4122 variant
  constexpr char kHex[] = "0123456789abcdef";
  char text[36];
  size_t n = 0;
  for (int i = 0; i < 16; ++i) {
    if (i == 4 || i == 6 || i == 8 || i == 10) text[n++] = '-';
    text[n++] = kHex[hash[i] >> 4];
    text[n++] = kHex[hash[i] & 0x0F];
  }
  out->append(text, n);
}

void UpdateUpper(std::string_view s, Sha1Hasher* hasher) {
  char upper[64];
  while (!s.empty()) {
    size_t n = std::min(s.size(), sizeof upper);
    for (size_t i = 0; i < n; ++i) {
      upper[i] = static_cast<char>(std::toupper(static_cast<unsigned char>(s[i])));
    }
    hasher->Update(std::string_view(upper, n));
    s.remove_prefix(n);
  }
}

}  // namespace

std::string NameUuid(const std::array<uint8_t, 16>& name_space, std::string_view name) {
  Sha1Hasher hasher;
  hasher.Update(
      std::string_view(reinterpret_cast<const char*>(name_space.data()), name_space.size()));
  hasher.Update(name);
  std::string out;
  AppendUuid(hasher, &out);
  return out;
}

RecordUids::RecordUids(std::string_view data_path) {
  prefix_.Update(std::string_view(reinterpret_cast<const char*>(kRecordNamespace.data()),
                                  kRecordNamespace.size()));
  prefix_.Update(data_path);
}

void RecordUids::Append(const BookRecord& r, std::string* out) const {
  Sha1Hasher hasher = prefix_;
  hasher.Update("#");
  hasher.Update(std::to_string(r.number));
  hasher.Update("#");
  UpdateUpper(store::TrimRight(store::View(r.record.LNAME)), &hasher);
  hasher.Update("#");
  UpdateUpper(store::TrimRight(store::View(r.record.FNAME)), &hasher);
  *out += "urn:uuid:";
  AppendUuid(hasher, out);
}

std::string RecordUid(std::string_view data_path, const BookRecord& r) {
  std::string out;
  RecordUids(data_path).Append(r, &out);
  return out;
}

}  // namespace rollbook::tools
