#include "tools/session/find_records.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <optional>
#include <vector>

#include "platform/day_number.h"
#include "store/key_file.h"
#include "store/slot_scan.h"
#include "tools/contacts/phone.h"
#include "tools/session/file_set.h"
#include "tools/session/stored_search.h"
#include "tools/text/search_fold.h"
#include "tools/text/transliterate.h"
#include "tools/text/utf8.h"

namespace rollbook::tools {

namespace {

// `value` (0 or more) in decimal, at least `width` digits with zeros before them; the end.
char* PutNumber(char* out, int value, int width) {
  char digits[12];
  int n = 0;
  do {
    digits[n++] = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value > 0);
  for (; width > n; --width) *out++ = '0';
  while (n > 0) *out++ = digits[--n];
  return out;
}

}  // namespace

// Written by hand: a search of a set looks at every birth date in it, and a formatted print
// costs more than the rest of the date's search.
bool BirthDateLines(int32_t day, char (&iso)[16], char (&spelled)[40]) {
  auto date = platform::DateOfDay(day);
  if (!date || day == 0) return false;
  char* out = PutNumber(iso, date->year, 4);
  *out++ = '-';
  out = PutNumber(out, date->month, 2);
  *out++ = '-';
  *PutNumber(out, date->day, 2) = '\0';
  const char* month = kMonthNames[date->month - 1];
  const size_t length = std::strlen(month);
  std::memcpy(spelled, month, length);
  out = spelled + length;
  *out++ = ' ';
  out = PutNumber(out, date->day, 1);
  *out++ = ',';
  *out++ = ' ';
  *PutNumber(out, date->year, 1) = '\0';
  return true;
}

namespace {

// ---- A record searched whole, decoded

// The searched lines of a record, in code page 437, one by one until `line` returns true: the
// names, the address, the city, the postal code, the free line and the memo lines up to the last
// that is not blank (each without its trailing blanks), and the birth date in its two spellings.
// True when a line did.
bool AnyLine(const BookRecord& r, const std::function<bool(std::string_view)>& line) {
  const store::AddressRecord& a = r.record;
  for (std::string_view field :
       {store::View(a.LNAME), store::View(a.FNAME), store::View(a.ADDRESS),
        store::View(a.CITY_PROV), store::View(a.POSTALCODE), store::View(a.MISCELLANEOU)}) {
    if (line(store::TrimRight(field))) return true;
  }
  int last = store::kMemoLines;
  while (last >= 1 && store::TrimRight(store::View(store::MemoLine(r.memo, last))).empty()) {
    --last;
  }
  for (int n = 1; n <= last; ++n) {
    if (line(store::TrimRight(store::View(store::MemoLine(r.memo, n))))) return true;
  }
  char iso[16], spelled[40];
  if (BirthDateLines(a.BIRTHDATE, iso, spelled)) {
    if (line(iso) || line(spelled)) return true;
  }
  return false;
}

// The bytes whose folded form holds the first character of the folded query: a record with none
// of them in its fields or memo cannot hold the query there.
using FirstBytes = std::array<bool, 256>;
FirstBytes BytesFoldingTo(char32_t first) {
  FirstBytes bytes{};
  std::u32string folded;
  for (int b = 0; b < 256; ++b) {
    folded.clear();
    const char c = static_cast<char>(b);
    AppendFoldedCp437(std::string_view(&c, 1), &folded);
    bytes[static_cast<size_t>(b)] = folded.find(first) != std::u32string::npos;
  }
  return bytes;
}

// Whether the folded text of the record holds `folded`. A query without a line break cannot
// reach across two of the record's lines, so each line is looked at on its own, and folded only
// when it holds a byte that folds to the query's first character.
bool Holds(const BookRecord& r, const std::u32string& folded, const FirstBytes& first,
           std::u32string* text) {
  text->clear();
  if (folded.find(U'\n') != std::u32string::npos) {  // the lines joined, one after another
    bool first_line = true;
    AnyLine(r, [&](std::string_view cp437) {
      if (!first_line) text->push_back(U'\n');
      first_line = false;
      AppendFoldedCp437(cp437, text);
      return false;
    });
    return text->find(folded) != std::u32string::npos;
  }
  return AnyLine(r, [&](std::string_view cp437) {
    bool may = false;
    for (char c : cp437) may |= first[static_cast<uint8_t>(c)];
    if (!may) return false;
    text->clear();
    AppendFoldedCp437(cp437, text);
    return text->find(folded) != std::u32string::npos;
  });
}

// The first bytes are worked out at the first record: the search of the stored bytes needs no
// search whole for a query without a line break, nor the transliterator it starts.
class WholeMatcher {
 public:
  explicit WholeMatcher(const FindQuery& q) : q_(q) {}
  bool operator()(const BookRecord& r) {
    if (!first_) first_ = BytesFoldingTo(q_.folded.front());
    if (Holds(r, q_.folded, *first_, &text_)) return true;
    const store::AddressRecord& a = r.record;
    return !q_.digits.empty() &&
           PhoneDigits(store::View(a.PHONE)).find(q_.digits) != std::string::npos;
  }

 private:
  const FindQuery& q_;
  std::optional<FirstBytes> first_;
  std::u32string text_;
};

// Where a record stands in the order of the listing: unkeyed records first, by record number,
// then the others by (key value, record number), as the key file orders its entries.
constexpr uint32_t kNotKept = UINT32_MAX;
constexpr size_t kMostPlaced = size_t{1} << 19;
struct Place {
  bool keyed;
  store::KeyValue value;
  uint32_t record;
  uint32_t kept = kNotKept;  // where its bytes are in Kept
};
Place PlaceOf(uint32_t record, const uint8_t data[store::kRecordData]) {
  const store::KeyDecl& key = store::DeclOf(store::Key::BY_LNAME);
  const bool keyed =
      (key.attributes & store::kKeyBlanksEntered) != 0 || !store::IsBlankKey(key, data);
  return {keyed, keyed ? store::MakeKeyValue(key, data) : store::KeyValue{}, record};
}

// Records found, kept whole (their stored bytes and their memo) so that they need not be read
// again to be handed over: up to a bound, first the ones the scan found by their fields, in
// record order, then the ones read to be put in order.
struct Kept {
  std::vector<uint32_t> records;
  std::vector<std::array<uint8_t, store::kRecordData>> data;
  std::vector<store::Memo> memos;

  // Room for `most` records: memory only reserved, touched as they come.
  void Reserve(uint32_t most) {
    records.reserve(most);
    data.reserve(most);
    memos.reserve(most);
  }
  size_t size() const { return records.size(); }
  uint32_t Add(uint32_t record, const uint8_t bytes[store::kRecordData]) {
    records.push_back(record);
    data.emplace_back();
    std::memcpy(data.back().data(), bytes, store::kRecordData);
    memos.emplace_back().fill(' ');  // as a record without a memo has it
    return static_cast<uint32_t>(records.size() - 1);
  }
  void Hand(uint32_t k, BookRecord* r) const {
    r->number = static_cast<int32_t>(records[k]);
    store::DecodeRecord(data[k].data(), &r->record);
    r->memo = memos[k];
  }
};

// What the scan of the stored bytes found.
struct Scanned {
  std::vector<bool> hit;  // by record number
  size_t count = 0;
  // Records found by their fields, with their places, in record order (up to `most` of them,
  // in room for at most the power of two above it):
  // they need not be read to be put in order.
  std::vector<Place> placed;
  Kept kept;
  size_t kept_by_scan = 0;  // the first of `kept`, in record order
};

Scanned Scan(store::AddresFile& file, StoredSearch& search, size_t most, const FindRoom& room) {
  Scanned s;
  s.kept.Reserve(room.kept);
  s.hit.assign(static_cast<size_t>(file.slot_count()) + 1, false);
  Kept& kept = s.kept;
  std::vector<bool> before;
  store::SlotScan(file, room.scan_read, room.memo_group)
      .Run(
          [&](std::span<const uint32_t> records, std::span<const uint8_t* const> data,
              std::vector<bool>* rest) {
            search.Data(records, data, &s.hit, rest);
            for (size_t i = 0; i < records.size(); ++i) {
              if (!s.hit[records[i]]) continue;
              ++s.count;
              if (search.exact() && s.placed.size() < most) {
                s.placed.push_back(PlaceOf(records[i], data[i]));
              }
              if (kept.size() < room.kept) {
                kept.Add(records[i], data[i]);
                (*rest)[i] = true;  // its memo, to keep: the only ones asked for of those found
              }
            }
          },
          [&](std::span<const uint32_t> records, std::span<const store::Memo> memos) {
            before.assign(records.size(), false);
            for (size_t i = 0; i < records.size(); ++i) {
              if (!s.hit[records[i]]) continue;  // found by its fields: kept
              before[i] = true;
              const auto at =
                  std::lower_bound(kept.records.begin(), kept.records.end(), records[i]);
              if (at != kept.records.end() && *at == records[i]) {
                kept.memos[static_cast<size_t>(at - kept.records.begin())] = memos[i];
              }
            }
            search.Memos(records, memos, &s.hit);  // sets the records not found before
            for (size_t i = 0; i < records.size(); ++i) {
              s.count += !before[i] && s.hit[records[i]] ? 1 : 0;
            }
          });
  s.kept_by_scan = kept.size();
  return s;
}

void Take(store::AddresFile& file, BookRecord* r) {
  r->number = file.Pointer();
  r->record = file.ADD;
  r->memo = file.COMMENTS;
}

// The records found, put in order by their places and handed over, each read at most once (none
// the scan kept). False, having handed over nothing, when the records cannot be read one by one.
bool SortAndHand(store::AddresFile& file, Scanned& found, bool exact, WholeMatcher& whole,
                 const FindRoom& room, const std::function<void(const BookRecord&)>& hand,
                 int* count) {
  if (file.live_count() == 0) return false;  // the header's counts disagree: Get reads none
  Kept& kept = found.kept;
  // The places the scan made, and those of the others found, each put in order where it is and
  // the two merged as they are handed over: no copy of either, whose sizes are bounded (Scan).
  std::vector<Place>& placed = found.placed;
  std::vector<Place> others;
  others.reserve(found.count - placed.size());
  BookRecord r;
  size_t next_placed = 0, next_kept = 0;
  for (uint32_t n = 1; n < found.hit.size(); ++n) {
    if (!found.hit[n]) continue;
    uint32_t k = kNotKept;
    if (next_kept < found.kept_by_scan && kept.records[next_kept] == n) {
      k = static_cast<uint32_t>(next_kept++);
    }
    if (next_placed < placed.size() && placed[next_placed].record == n) {
      placed[next_placed++].kept = k;
      continue;
    }
    if (k != kNotKept) {
      kept.Hand(k, &r);
    } else {
      file.Get(static_cast<int32_t>(n));
      if (file.error() != store::kNoError) return false;
      Take(file, &r);
    }
    if (!exact && !whole(r)) continue;
    uint8_t data[store::kRecordData];
    store::EncodeRecord(r.record, data);
    if (k == kNotKept && kept.size() < room.kept) {
      k = kept.Add(n, data);
      kept.memos[k] = r.memo;
    }
    others.push_back(PlaceOf(n, data));
    others.back().kept = k;
  }
  auto before = [](const Place& a, const Place& b) {
    if (a.keyed != b.keyed) return !a.keyed;
    if (a.keyed && a.value != b.value) return a.value < b.value;
    return a.record < b.record;  // the unkeyed in record order
  };
  std::sort(placed.begin(), placed.end(), before);
  std::sort(others.begin(), others.end(), before);
  for (size_t i = 0, j = 0; i < placed.size() || j < others.size();) {
    const bool take_other =
        i == placed.size() || (j < others.size() && before(others[j], placed[i]));
    const Place& p = take_other ? others[j++] : placed[i++];
    if (p.kept != kNotKept) {
      kept.Hand(p.kept, &r);
    } else {
      file.Get(static_cast<int32_t>(p.record));
      if (file.error() != store::kNoError) continue;  // read a moment ago: cannot be
      Take(file, &r);
    }
    hand(r);
    ++*count;
  }
  return true;
}

// Whether more than a quarter of a sample of the records, spread evenly over the data file, hold
// the query: then a walk that searches each record as it reads it is the one read of the files
// (each byte read at most twice, walk_spill.h), where a scan first and the walk after it would
// read them once more. A set smaller than the sample is scanned: the scan costs little. So is a
// set of no more records than a find keeps: the scan reads each byte once and keeps whatever it
// finds by the fields, and the sample's reads would cost more than the records it may spare.
constexpr uint32_t kSample = 256;
bool MostHold(store::AddresFile& file, WholeMatcher& whole, const FindRoom& room) {
  const auto slots = static_cast<uint32_t>(file.slot_count());
  if (slots < kSample || slots <= room.kept || file.live_count() == 0) return false;
  BookRecord r;
  uint32_t read = 0, held = 0;
  for (uint32_t i = 0; i < kSample; ++i) {
    file.Get(static_cast<int32_t>(1 + uint64_t{i} * slots / kSample));
    if (file.error() != store::kNoError) continue;  // deleted
    Take(file, &r);
    ++read;
    held += whole(r) ? 1 : 0;
  }
  // The share past which reading the records found and sorting them pays no more (FindRecords).
  return read > 0 && held * 4 > read;
}

}  // namespace

FindQuery::FindQuery(std::string_view text)
    : folded(SearchFold::Get().FoldText(DecodeUtf8(store::Trim(text)))),
      digits(PhoneDigits(text)) {}

int FindRecords(store::AddresFile& file, const FindQuery& query, FindWay way,
                const std::function<void(const BookRecord&)>& found, const FindRoom& room) {
  int count = 0;
  WholeMatcher whole(query);
  if (query.folded.empty()) return 0;
  if (way == FindWay::kScan && MostHold(file, whole, room)) way = FindWay::kWalk;
  if (way == FindWay::kWalk) {
    ForEachRecord(file, [&](const BookRecord& r) {
      if (!whole(r)) return;
      found(r);
      ++count;
    });
    return count;
  }
  StoredSearch stored(query);
  // A record found and not kept costs a read of it, two when it is found by its memo; a walk of
  // every record costs about as much as reading a third of them so, held whole in memory.
  // Reading the records found and sorting them pays while those to read are fewer than a
  // quarter, and while their places (52 bytes each) fit in 27 MiB.
  const size_t most = std::min<size_t>(file.live_count() / 4, kMostPlaced);
  Scanned scanned = Scan(file, stored, most, room);
  if (way == FindWay::kScan) {
    way = scanned.count - scanned.kept_by_scan <= most ? FindWay::kScanThenSort
                                                       : FindWay::kScanThenWalk;
  }
  if (way == FindWay::kScanThenSort &&
      SortAndHand(file, scanned, stored.exact(), whole, room, found, &count)) {
    return count;
  }
  scanned.kept = {};  // the walk reads every record: its memory is the walk's
  scanned.placed = {};
  const std::vector<bool>& hit = scanned.hit;
  ForEachRecord(file, [&](const BookRecord& r) {
    const auto n = static_cast<size_t>(r.number);
    if (n >= hit.size() || !hit[n] || (!stored.exact() && !whole(r))) return;
    found(r);
    ++count;
  });
  return count;
}

}  // namespace rollbook::tools
