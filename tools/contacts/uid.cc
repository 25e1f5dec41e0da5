/*
 * Computes SHA-1 and makes from it the name-based UUIDs that identify records. Sha1Hasher cuts its
 * input into blocks, keeps an unfinished one between calls and compresses each with the
 * processor's SHA instructions or with portable code, to the same result. RecordUids hashes the
 * namespace and the data path once; for each record it copies that state and adds the number and
 * names. The bytes hashed and their order decide the identifier, so a change to either gives
 * existing records new ones.
 */
#include "tools/contacts/uid.h"

#include <algorithm>
#include <cctype>
#include <cstring>

#if defined(__x86_64__)
#include <cpuid.h>
#include <immintrin.h>
#endif

namespace rollbook::tools {
namespace {

// n must be 1 to 31, since a shift by 32 is undefined; the calls here use 1, 5 and 30.
uint32_t Rotl(uint32_t x, int n) { return (x << n) | (x >> (32 - n)); }

#if defined(__x86_64__)
// Whether the processor has the SHA instructions (and SSSE3 and SSE4.1, which the code below
// also uses).
bool HasShaInstructions() {
  unsigned a = 0, b = 0, c = 0, d = 0;
  if (__get_cpuid(1, &a, &b, &c, &d) == 0) return false;
  const bool ssse3 = (c & (1U << 9)) != 0, sse41 = (c & (1U << 19)) != 0;
  if (__get_cpuid_count(7, 0, &a, &b, &c, &d) == 0) return false;
  return ssse3 && sse41 && (b & (1U << 29)) != 0;
}

// One round group of four steps: `f` picks the steps' function and constant (0 to 3).
template <int f>
__attribute__((target("sha,ssse3,sse4.1"))) inline __m128i Rounds(__m128i abcd, __m128i e) {
  return _mm_sha1rnds4_epu32(abcd, e, f);
}

// The same compression as the portable code, with the SHA instructions: four steps at a time,
// the message words made four at a time.
__attribute__((target("sha,ssse3,sse4.1"))) void CompressWithSha(uint32_t h[5],
                                                                 const uint8_t* block) {
  // Reverses all 16 bytes, which turns the big-endian words into numbers and puts the first word
  // in the highest lane, where the SHA instructions expect it.
  const __m128i big_endian = _mm_set_epi64x(0x0001020304050607LL, 0x08090a0b0c0d0e0fLL);
  // 0x1B reverses the four lanes, so that h[0] is in the highest one; the same shuffle undoes this
  // before the state is stored.
  __m128i abcd = _mm_shuffle_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(h)), 0x1B);
  __m128i e0 = _mm_set_epi32(static_cast<int>(h[4]), 0, 0, 0);
  const __m128i abcd_save = abcd, e_save = e0;
  __m128i e1;
  __m128i msg[4];
  for (int i = 0; i < 4; ++i) {
    msg[i] = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(block + 16 * i)),
                              big_endian);
  }
  // Steps 4k to 4k+3 use msg[k % 4], words 4k to 4k+3; it then helps make the words to come.
#pragma GCC unroll 20
  for (int k = 0; k < 20; ++k) {
    // The two variables swap roles at each group: one is used up as E plus message words, the
    // other keeps the state from before the four steps, out of which _mm_sha1nexte_epu32 makes the
    // next E.
    __m128i& e = k % 2 == 0 ? e0 : e1;
    __m128i& other = k % 2 == 0 ? e1 : e0;
    const __m128i m = msg[k % 4];
    // h[4] is already the E of the first step, so the first group adds the words without the
    // rotation that sha1nexte would apply.
    e = k == 0 ? _mm_add_epi32(e, m) : _mm_sha1nexte_epu32(e, m);
    other = abcd;
    // Five groups of four steps make the twenty that share a function. The number is a template
    // argument because the instruction takes it as a compile-time constant.
    switch (k / 5) {
      case 0:
        abcd = Rounds<0>(abcd, e);
        break;
      case 1:
        abcd = Rounds<1>(abcd, e);
        break;
      case 2:
        abcd = Rounds<2>(abcd, e);
        break;
      default:
        abcd = Rounds<3>(abcd, e);
    }
    // New words take three groups to make. For words 16 to 19, in msg[0], msg1 runs at k = 1, the
    // xor at k = 2 and msg2 at k = 3, just before k = 4 uses them.
    if (k >= 3) msg[(k + 1) % 4] = _mm_sha1msg2_epu32(msg[(k + 1) % 4], m);
    if (k >= 1) msg[(k + 3) % 4] = _mm_sha1msg1_epu32(msg[(k + 3) % 4], m);
    if (k >= 2) msg[(k + 2) % 4] = _mm_xor_si128(msg[(k + 2) % 4], m);
  }
  // The last group, k = 19, left its starting state in e0, so the final E comes from there, with
  // the saved E added.
  e0 = _mm_sha1nexte_epu32(e0, e_save);
  abcd = _mm_add_epi32(abcd, abcd_save);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(h), _mm_shuffle_epi32(abcd, 0x1B));
  h[4] = static_cast<uint32_t>(_mm_extract_epi32(e0, 3));
}
#endif

// Whether this processor can run the SHA-instruction rounds, asked once.
bool ShaInstructionsUsable() {
#if defined(__x86_64__)
  static const bool kUsable = HasShaInstructions();
  return kUsable;
#else
  return false;
#endif
}

}  // namespace

Sha1Hasher::Sha1Hasher(Sha1Rounds rounds)
    : with_instructions_(rounds == Sha1Rounds::kFastest && ShaInstructionsUsable()) {}

void Sha1Hasher::Compress(const uint8_t* block) {
#if defined(__x86_64__)
  if (with_instructions_) {
    CompressWithSha(h_, block);
    return;
  }
#endif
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
  // An unfinished block is filled first, to keep the bytes in order; if the data runs out before
  // it is full, nothing is compressed yet.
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
  // Padding goes into a copy, so the hasher itself can take more data afterwards.
  Sha1Hasher last = *this;
  const uint64_t bits = length_ * 8;
  // 0x80, zeros up to 56 bytes into a block, then the length in bits, big-endian.
  uint8_t pad[kBlock + 8] = {0x80};
  // `zeros` counts the 0x80 byte too. With 3 bytes waiting it is 53, and the 8 length bytes end
  // the block at 64; with 60 waiting it is 60, and they end a second block at 128. The largest
  // case, 56 waiting, fills `pad` exactly.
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
  // Only the first 16 of the 20 hash bytes go into the UUID.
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
      // The cast keeps bytes above 0x7F from reaching toupper as negative values, which is
      // undefined.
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
  // The copy leaves `prefix_` as it was for the next record. Record 12 adds "#12#SMITH#JANE" to
  // the path; upper case and trimming keep the identifier the same when only the case or trailing
  // blanks of a name change.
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

// Hashes the path again on each call; for many records of one file, a single RecordUids does that
// once.
std::string RecordUid(std::string_view data_path, const BookRecord& r) {
  std::string out;
  RecordUids(data_path).Append(r, &out);
  return out;
}

}  // namespace rollbook::tools
