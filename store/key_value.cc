#include <cstring>

#include "store/key_file.h"
#include "store/key_node.h"

namespace rollbook::store {

KeyValue MakeKeyValue(const KeyDecl& key, const uint8_t data[kRecordData]) {
  KeyValue value{};
  int at = 0;
  for (const KeyComponent& c : key.components) {
    if (c.length == 0) continue;
    for (int i = 0; i < c.length && at < kKeyLength && c.offset + i < kRecordData; ++i, ++at) {
      uint8_t b = data[c.offset + i];
      if ((key.attributes & kKeyNoCase) && c.type != FieldType::kLong && b >= 'a' && b <= 'z') {
        b = static_cast<uint8_t>(b - 'a' + 'A');
      }
      value[at] = b;
    }
  }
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
