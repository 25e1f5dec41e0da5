#include "store/key_sort.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <new>
#include <thread>
#include <utility>

namespace rollbook::store {
namespace {

using key_sort_detail::kPrefixWords;
using key_sort_detail::kTailBytes;
using key_sort_detail::kValueWords;
constexpr size_t kThreadedFrom = 1 << 16;  // below this one thread is quicker
constexpr size_t kMaxParts = 16;
constexpr size_t kSamplesPerPart = 64;

}  // namespace

namespace key_sort_detail {

// The memory of a large sort in 2 MiB pages: a fault per 2 MiB to fill it, not per 4 KiB.
ItemArray::ItemArray(size_t n) {
  memory_ = platform::LargeBuffer::Allocate(n * sizeof(Item), /*large_pages=*/n >= kThreadedFrom);
  if (!memory_) throw std::bad_alloc();
  items_ = reinterpret_cast<Item*>(memory_->data());
}

}  // namespace key_sort_detail

namespace {

using key_sort_detail::Item;
using key_sort_detail::ItemArray;

uint64_t BigEndianWord(const uint8_t* p) {
  uint64_t v = 0;
  for (int i = 0; i < 8; ++i) v = v << 8 | p[i];
  return v;
}

// The words of `entry`.
void MakeItem(const KeyEntry& entry, uint32_t index, Item* item) {
  const uint8_t* v = entry.value.data();
  for (size_t w = 0; w < kValueWords; ++w) item->word[w] = BigEndianWord(v + 8 * w);
  uint64_t tail = 0;
  for (size_t i = 0; i < kTailBytes; ++i) tail |= uint64_t{v[kValueWords * 8 + i]} << (56 - 8 * i);
  item->word[kValueWords] = tail | entry.record;
  item->index = index;
}

// Every entry's whole order is in its words: no comparison looks at the entries.
struct Less {
  bool operator()(const Item& a, const Item& b) const {
    for (size_t w = 0; w < kPrefixWords; ++w) {
      if (a.word[w] != b.word[w]) return a.word[w] < b.word[w];
    }
    return false;
  }
};

// Runs job(0) ... job(parts - 1), each on a thread of its own but the first.
template <typename Job>
void SideBySide(size_t parts, const Job& job) {
  std::vector<std::thread> crew;
  for (size_t p = 1; p < parts; ++p) crew.emplace_back([&job, p] { job(p); });
  job(0);
  for (auto& t : crew) t.join();
}

// Pieces of entries seen as one sequence.
template <typename Entry>
class Sequence {
 public:
  struct Piece {
    Entry* data;
    size_t n;
  };
  explicit Sequence(std::vector<Piece> pieces) : pieces_(std::move(pieces)) {
    size_t at = 0;
    for (const Piece& p : pieces_) {
      starts_.push_back(at);
      at += p.n;
    }
    size_ = at;
  }
  size_t size() const { return size_; }
  // Calls use(i, entry i) for each i in [lo, hi), in turn.
  template <typename Use>
  void ForRange(size_t lo, size_t hi, const Use& use) const {
    if (lo >= hi) return;
    size_t p = static_cast<size_t>(std::upper_bound(starts_.begin(), starts_.end(), lo) -
                                   starts_.begin()) -
               1;
    size_t at = lo - starts_[p];
    for (size_t i = lo; i < hi;) {
      if (at == pieces_[p].n) {
        ++p;
        at = 0;
        continue;
      }
      use(i, pieces_[p].data[at]);
      ++i;
      ++at;
    }
  }

 private:
  std::vector<Piece> pieces_;
  std::vector<size_t> starts_;
  size_t size_ = 0;
};

// The items of `in` in sorted order; *parts_out: how many threads the work is cut for. `taken`,
// when given, is called once the entries are no longer read.
template <typename Entry>
ItemArray SortedItems(const Sequence<Entry>& in, size_t* parts_out,
                      const std::function<void()>& taken = {}) {
  const size_t n = in.size();
  size_t parts = 1;
  if (n >= kThreadedFrom) {
    parts = std::min<size_t>(kMaxParts, std::max(1u, std::thread::hardware_concurrency()));
  }
  auto chunk = [&](size_t p) { return std::pair{n * p / parts, n * (p + 1) / parts}; };

  // Not value-initialised: every item is written by the threads before it is read.
  ItemArray items(n);
  SideBySide(parts, [&](size_t p) {
    auto [lo, hi] = chunk(p);
    in.ForRange(lo, hi, [&items](size_t i, const KeyEntry& entry) {
      MakeItem(entry, static_cast<uint32_t>(i), &items[i]);
    });
  });
  if (taken) taken();
  Less less;

  ItemArray sorted;
  if (parts == 1) {
    std::sort(items.get(), items.get() + n, less);
    sorted = std::move(items);
  } else {
    // Sample sort: splitters from an evenly spread sample cut the items into `parts` buckets of
    // about equal size (equal values too, since record numbers break every tie); each thread
    // then sorts one bucket, and the buckets in turn are the sorted whole.
    std::vector<Item> sample;
    for (size_t s = 0; s < parts * kSamplesPerPart; ++s) {
      sample.push_back(items[n * s / (parts * kSamplesPerPart)]);
    }
    std::sort(sample.begin(), sample.end(), less);
    std::vector<Item> splitters;
    for (size_t p = 1; p < parts; ++p) splitters.push_back(sample[p * kSamplesPerPart]);
    std::vector<uint8_t> bucket(n);
    std::vector<std::vector<size_t>> counts(parts, std::vector<size_t>(parts, 0));
    SideBySide(parts, [&](size_t p) {
      auto [lo, hi] = chunk(p);
      for (size_t i = lo; i < hi; ++i) {
        size_t b = static_cast<size_t>(
            std::upper_bound(splitters.begin(), splitters.end(), items[i], less) -
            splitters.begin());
        bucket[i] = static_cast<uint8_t>(b);
        ++counts[p][b];
      }
    });
    // Where chunk p's items of bucket b go: after every bucket before b, and after the items
    // of bucket b from the chunks before p.
    std::vector<std::vector<size_t>> at(parts, std::vector<size_t>(parts, 0));
    std::vector<size_t> starts(parts + 1, 0);
    size_t offset = 0;
    for (size_t b = 0; b < parts; ++b) {
      starts[b] = offset;
      for (size_t p = 0; p < parts; ++p) {
        at[p][b] = offset;
        offset += counts[p][b];
      }
    }
    starts[parts] = n;
    sorted = ItemArray(n);
    SideBySide(parts, [&](size_t p) {
      auto [lo, hi] = chunk(p);
      for (size_t i = lo; i < hi; ++i) sorted[at[p][bucket[i]]++] = items[i];
    });
    items = ItemArray();  // scattered: its memory goes back before the buckets are sorted
    SideBySide(parts, [&](size_t b) {
      std::sort(sorted.get() + starts[b], sorted.get() + starts[b + 1], less);
    });
  }
  *parts_out = parts;
  return sorted;
}

}  // namespace

namespace {

// Writes the entry that `item` holds whole over *entry.
void EntryOf(const Item& item, KeyEntry* entry) {
  uint8_t* v = entry->value.data();
  for (size_t w = 0; w < kValueWords; ++w) {
    for (size_t b = 0; b < 8; ++b)
      v[8 * w + b] = static_cast<uint8_t>(item.word[w] >> (56 - 8 * b));
  }
  const uint64_t last = item.word[kValueWords];
  for (size_t b = 0; b < kTailBytes; ++b) {
    v[kValueWords * 8 + b] = static_cast<uint8_t>(last >> (56 - 8 * b));
  }
  entry->record = static_cast<uint32_t>(last);
}

// Sorts the entries of `in` where they are.
void SortInPlace(const Sequence<KeyEntry>& in) {
  const size_t n = in.size();
  size_t parts = 1;
  ItemArray sorted = SortedItems(in, &parts);
  // The items hold every entry whole: the entries are written over, in sorted order, each made
  // back from its words, read and written front to back (no new memory to fault in).
  SideBySide(parts, [&](size_t p) {
    in.ForRange(n * p / parts, n * (p + 1) / parts,
                [&sorted](size_t i, KeyEntry& entry) { EntryOf(sorted[i], &entry); });
  });
}

}  // namespace

std::vector<uint32_t> SortedOrder(const std::vector<KeyEntry>& in) {
  const size_t n = in.size();
  size_t parts = 1;
  ItemArray sorted = SortedItems(Sequence<const KeyEntry>({{in.data(), in.size()}}), &parts);
  std::vector<uint32_t> order(n);
  SideBySide(parts, [&](size_t p) {
    for (size_t i = n * p / parts; i < n * (p + 1) / parts; ++i) order[i] = sorted[i].index;
  });
  return order;
}

std::vector<KeyEntry> SortedEntries(std::vector<KeyEntry> in) {
  SortInPlace(Sequence<KeyEntry>({{in.data(), in.size()}}));
  return in;
}

KeyEntry SortedRun::At(size_t i) const {
  KeyEntry entry;
  EntryOf(items_[i], &entry);
  return entry;
}

SortedRun SortedRunOf(EntryPieces pieces) {
  std::vector<Sequence<KeyEntry>::Piece> spans;
  spans.reserve(pieces.size());
  for (std::vector<KeyEntry>& piece : pieces) spans.push_back({piece.data(), piece.size()});
  Sequence<KeyEntry> in(std::move(spans));
  SortedRun run;
  run.n_ = in.size();
  // The entries go back as soon as their items are made, before the sort's second array.
  run.items_ = SortedItems(in, &run.threads_, [&pieces] { EntryPieces().swap(pieces); });
  return run;
}

void RunSideBySide(size_t parts, const std::function<void(size_t)>& job) { SideBySide(parts, job); }

}  // namespace rollbook::store
