// Shared helpers of the key file tests: key values from short texts, a key file in memory.
#ifndef ROLLBOOK_TESTS_STORE_KEY_TEST_UTIL_H_
#define ROLLBOOK_TESTS_STORE_KEY_TEST_UTIL_H_

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/testing/memory_file_system.h"
#include "store/fatal.h"
#include "store/key_file.h"
#include "store/record.h"
#include "store/testing/throwing_fatal_handler.h"

namespace rollbook::store::testing {

inline const KeyDecl& LnameKey() { return DeclOf(Key::BY_LNAME); }

// `text` padded with spaces to the key length.
inline KeyValue V(const std::string& text) {
  KeyValue v;
  v.fill(' ');
  for (size_t i = 0; i < text.size() && i < v.size(); ++i) v[i] = static_cast<uint8_t>(text[i]);
  return v;
}

inline uint32_t U32(const std::vector<uint8_t>& b, size_t at) {
  return uint32_t{b[at]} | uint32_t{b[at + 1]} << 8 | uint32_t{b[at + 2]} << 16 |
         uint32_t{b[at + 3]} << 24;
}
inline void SetU32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

// Hand-built bytes of one node at node number n.
inline void PutNode(std::vector<uint8_t>& b, uint32_t n, uint32_t next, uint32_t prev,
                    uint32_t parent, const std::vector<KeyEntry>& entries) {
  size_t at = size_t{n} * kNodeSize;
  if (b.size() < at + kNodeSize) b.resize(at + kNodeSize, 0);
  b[at] = static_cast<uint8_t>(entries.size());
  SetU32(b, at + 1, next);
  SetU32(b, at + 5, prev);
  SetU32(b, at + 9, parent);
  for (size_t i = 0; i < entries.size(); ++i) {
    size_t e = at + 13 + i * kEntryLength;
    SetU32(b, e, entries[i].record);
    for (int k = 0; k < kKeyLength; ++k) b[e + 4 + k] = entries[i].value[k];
  }
}

struct KeyFixture {
  platform::MemoryFileSystem fs;
  ThrowingFatalHandler fatal;
  std::string path = "ADDRES.K01";

  std::unique_ptr<KeyFile> Create() {
    KeyFile::CreateEmpty(fs, path, LnameKey(), fatal);
    return Open();
  }
  std::unique_ptr<KeyFile> Open() {
    std::unique_ptr<KeyFile> key;
    int rc =
        KeyFile::Open(fs, path, LnameKey(), platform::OpenMode::kReadWriteDenyWrite, fatal, &key);
    if (rc != 0) throw FatalError{rc, "open returned"};
    return key;
  }
  std::vector<uint8_t>& Bytes() { return fs.Bytes(path); }
  int height() { return Bytes()[33] | Bytes()[34] << 8; }
};

// Every finding of Check, and the leaf entries it walked.
inline std::vector<std::string> Findings(KeyFile& key, std::vector<KeyEntry>* all = nullptr) {
  std::vector<std::string> findings;
  key.Check(&findings, all);
  return findings;
}

// The entries in key order, by steps from Begin().
inline std::vector<KeyEntry> WalkForward(KeyFile& key) {
  std::vector<KeyEntry> out;
  KeyPosition pos = key.Begin();
  while (key.StepForward(&pos)) out.push_back(key.EntryAt(pos));
  return out;
}
inline std::vector<KeyEntry> WalkBackward(KeyFile& key) {
  std::vector<KeyEntry> out;
  KeyPosition pos = key.End();
  while (key.StepBackward(&pos)) out.insert(out.begin(), key.EntryAt(pos));
  return out;
}

// Entries as (value text, record) pairs, for comparisons with readable failures.
using Pairs = std::vector<std::pair<std::string, uint32_t>>;
inline Pairs AsPairs(const std::vector<KeyEntry>& entries) {
  Pairs out;
  for (const KeyEntry& e : entries) {
    out.emplace_back(std::string(e.value.begin(), e.value.end()), e.record);
  }
  return out;
}

}  // namespace rollbook::store::testing

#endif  // ROLLBOOK_TESTS_STORE_KEY_TEST_UTIL_H_
