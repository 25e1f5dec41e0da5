#include <algorithm>
#include <cstring>

#include "store/key_file.h"
#include "store/key_node.h"

namespace rollbook::store {

namespace {

// a-z to A-Z in eight bytes at once; every other byte (code page 437 letters included) stays.
uint64_t UpperWord(uint64_t x) {
  constexpr uint64_t kOnes = 0x0101010101010101ull;
  constexpr uint64_t kHigh = 0x8080808080808080ull;
  uint64_t low7 = x & ~kHigh;
  uint64_t from_a = low7 + kOnes * (0x80 - 'a');      // high bit set where the byte is >= 'a'
  uint64_t past_z = low7 + kOnes * (0x80 - 'z' - 1);  // ... and where it is > 'z'
  uint64_t lower = (from_a ^ past_z) & ~x & kHigh;    // 'a' to 'z', seven-bit bytes only
  return x ^ (lower >> 2);                            // 0x80 >> 2 is the case bit 0x20
}

void UpperRange(uint8_t* p, int n) {
  int i = 0;
  for (; i + 8 <= n; i += 8) {
    uint64_t word;
    std::memcpy(&word, p + i, 8);
    word = UpperWord(word);
    std::memcpy(p + i, &word, 8);
  }
  for (; i < n; ++i) {
    if (p[i] >= 'a' && p[i] <= 'z') p[i] = static_cast<uint8_t>(p[i] - 'a' + 'A');
  }
}

}  // namespace

KeyValue MakeKeyValue(const KeyDecl& key, const uint8_t data[kRecordData]) {
  KeyValue value{};
  const bool no_case = (key.attributes & kKeyNoCase) != 0;
  int at = 0;
  int text_from = 0;  // where the run of text components not yet upper-cased starts
  for (const KeyComponent& c : key.components) {
    // As much of the component as fits in the value and lies inside the record.
    int n = std::min({int{c.length}, kKeyLength - at, kRecordData - int{c.offset}});
    if (n <= 0) continue;
    std::memcpy(value.data() + at, data + c.offset, static_cast<size_t>(n));
    if (c.type == FieldType::kLong) {
      if (no_case) UpperRange(value.data() + text_from, at - text_from);
      text_from = at + n;
    }
    at += n;
  }
  if (no_case) UpperRange(value.data() + text_from, at - text_from);
  return value;
}

bool IsBlankKey(const KeyDecl& key, const uint8_t data[kRecordData]) {
  return key_detail::IsBlankValue(key, MakeKeyValue(key, data));
}

std::string KeyFileName(const std::string& data_path, int key_number) {
  static constexpr char kDigits[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";
  size_t slash = data_path.find_last_of('/');
  size_t dot = data_path.find_last_of('.');
  std::string base = data_path;
  if (dot != std::string::npos && (slash == std::string::npos || dot > slash)) {
    base.resize(dot);
  }
  int n = key_number % (36 * 36);
  return base + ".K" + kDigits[n / 36] + kDigits[n % 36];
}

}  // namespace rollbook::store
