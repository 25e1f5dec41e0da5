// The rebuild's sort against a plain sort, small and large enough to run on several threads.
#include "store/key_sort.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <numeric>
#include <random>

#include "store/key_node.h"
#include "tests/store/key_test_util.h"

namespace rollbook::store {
namespace {

TEST(KeySort, SameOrderAsAPlainSortOnEveryThreadCount) {
  std::mt19937 rng(7);
  // 300,000 entries are cut into parts sorted side by side; a long shared prefix makes the
  // comparisons look past the first 24 bytes.
  for (size_t n : {size_t{0}, size_t{1}, size_t{1000}, size_t{300000}}) {
    std::vector<KeyEntry> entries;
    char buf[48];
    for (size_t i = 0; i < n; ++i) {
      std::snprintf(buf, sizeof buf, "%s%05u", i % 3 == 0 ? "SAME-LONG-PREFIX-OF-MANY-NAMES-" : "",
                    static_cast<unsigned>(rng() % 50000));
      entries.push_back({testing::V(buf), static_cast<uint32_t>(rng())});
    }
    std::vector<uint32_t> want(n);
    std::iota(want.begin(), want.end(), 0u);
    std::stable_sort(want.begin(), want.end(), [&](uint32_t a, uint32_t b) {
      return key_detail::CompareEntry(entries[a].value, entries[a].record, entries[b].value,
                                      entries[b].record) < 0;
    });
    std::vector<uint32_t> got = SortedOrder(entries);
    ASSERT_EQ(got.size(), n);
    for (size_t i = 0; i < n; ++i) {
      const KeyEntry& a = entries[got[i]];
      const KeyEntry& b = entries[want[i]];
      ASSERT_EQ(key_detail::CompareEntry(a.value, a.record, b.value, b.record), 0)
          << n << " at " << i;
    }
    // The entries themselves, sorted: each made back whole from what the sort compared.
    std::vector<KeyEntry> sorted = SortedEntries(entries);
    ASSERT_EQ(sorted.size(), n);
    for (size_t i = 0; i < n; ++i) {
      ASSERT_EQ(sorted[i].value, entries[want[i]].value) << n << " at " << i;
      ASSERT_EQ(sorted[i].record, entries[want[i]].record) << n << " at " << i;
    }
    // The same entries in pieces of uneven sizes, some empty (the first and last among them),
    // sorted as one sequence.
    EntryPieces pieces(1);
    for (size_t i = 0, size = 1; i < n; size = size * 3 % 8191 + 1) {
      std::vector<KeyEntry>& piece = pieces.emplace_back();
      for (size_t j = 0; j < size && i < n; ++j) piece.push_back(entries[i++]);
      if (size % 4 == 0) pieces.emplace_back();
    }
    pieces.emplace_back();
    SortedRun run = SortedRunOf(std::move(pieces));
    ASSERT_EQ(run.size(), n);
    for (size_t i = 0; i < n; ++i) {
      KeyEntry e = run.At(i);
      ASSERT_EQ(e.value, sorted[i].value) << n << " at " << i;
      ASSERT_EQ(e.record, sorted[i].record) << n << " at " << i;
    }
  }
}

// Values that differ only in their last bytes, in bytes above 0x7F, or not at all (then the
// record numbers decide), in both kinds of sort (one thread, and the parts of many).
TEST(KeySort, TheLastBytesAndTheRecordDecide) {
  for (size_t n : {size_t{500}, size_t{200000}}) {
    std::vector<KeyEntry> entries;
    for (size_t i = 0; i < n; ++i) {
      KeyValue v;
      v.fill(' ');
      v[kKeyLength - 1] = static_cast<uint8_t>(i * 37 % 251);
      v[kKeyLength - 3] = static_cast<uint8_t>(0x80 + i % 3);
      if (i % 5 == 0) v[0] = 0xE9;
      entries.push_back(
          {v, static_cast<uint32_t>((i * 7919) % 1000 + (i % 4 == 0 ? 0x80000000u : 0))});
    }
    std::vector<KeyEntry> want = entries;
    std::stable_sort(want.begin(), want.end(), [](const KeyEntry& a, const KeyEntry& b) {
      return key_detail::CompareEntry(a.value, a.record, b.value, b.record) < 0;
    });
    std::vector<KeyEntry> got = SortedEntries(entries);
    ASSERT_EQ(got.size(), n);
    for (size_t i = 0; i < n; ++i) {
      ASSERT_EQ(got[i].value, want[i].value) << n << " at " << i;
      ASSERT_EQ(got[i].record, want[i].record) << n << " at " << i;
    }
  }
}

}  // namespace
}  // namespace rollbook::store
