#include "tools/find_records.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <optional>
#include <vector>

#include "platform/day_number.h"
#include "store/coding.h"
#include "store/key_file.h"
#include "store/slot_scan.h"
#include "tools/file_set.h"
#include "tools/phone.h"
#include "tools/search_fold.h"
#include "tools/transliterate.h"
#include "tools/utf8.h"

namespace rollbook::tools {
namespace {

constexpr const char* kMonths[] = {"January",   "February", "March",    "April",
                                   "May",       "June",     "July",     "August",
                                   "September", "October",  "November", "December"};

// The birth date's two spellings; false when the record has none.
bool DateLines(int32_t day, char (&iso)[16], char (&spelled)[40]) {
  auto date = platform::DateOfDay(day);
  if (!date || day == 0) return false;
  std::snprintf(iso, sizeof iso, "%04d-%02d-%02d", date->year, date->month, date->day);
  std::snprintf(spelled, sizeof spelled, "%s %d, %d", kMonths[date->month - 1], date->day,
                date->year);
  return true;
}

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
  if (DateLines(a.BIRTHDATE, iso, spelled)) {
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

class WholeMatcher {
 public:
  explicit WholeMatcher(const FindQuery& q)
      : q_(q), first_(BytesFoldingTo(q.folded.empty() ? U'\0' : q.folded.front())) {}
  bool operator()(const BookRecord& r) {
    if (Holds(r, q_.folded, first_, &text_)) return true;
    const store::AddressRecord& a = r.record;
    return !q_.digits.empty() &&
           PhoneDigits(store::View(a.PHONE)).find(q_.digits) != std::string::npos;
  }

 private:
  const FindQuery& q_;
  const FirstBytes first_;
  std::u32string text_;
};

// ---- A record searched on its stored bytes

// Where a record's searched fields lie in its 144 stored bytes.
constexpr int kTextFields[] = {0, 1, 2, 4, 5, 7};  // LNAME FNAME ADDRESS CITY_PROV POSTALCODE MISC
constexpr int kPhoneField = 3;
constexpr int kBirthField = 6;
constexpr size_t kTextBytes = 15 + 15 + 30 + 30 + 7 + 30;
static_assert(kTextBytes + 13 + 4 == store::kRecordData);

// Finds a needle of folded text in the stored bytes of records. For a query without a line break
// the needle is the query, and what it finds is what a search of the record whole finds. For one
// with line breaks, the needle is the longest stretch of the query between them, which a record
// holding the query holds in one line: the records it finds are to be searched whole.
class StoredMatcher {
 public:
  explicit StoredMatcher(const FindQuery& q) : fold_(SearchFold::Get()), digits_(q.digits) {
    std::u32string_view part = q.folded;
    exact_ = part.find(U'\n') == std::u32string_view::npos;
    if (!exact_) {
      std::u32string_view rest = q.folded, longest;
      while (true) {
        const size_t end = rest.find(U'\n');
        std::u32string_view piece = rest.substr(0, end);
        if (piece.size() > longest.size()) longest = piece;
        if (end == std::u32string_view::npos) break;
        rest.remove_prefix(end + 1);
      }
      part = longest;
    }
    every_ = part.empty();
    needle_ = fold_.Encode(part);
  }

  // Whether a record found needs no search whole.
  bool exact() const { return exact_; }

  // Whether the record's fields, phone or birth date hold the query.
  bool Data(const uint8_t* data) {
    if (every_) return true;
    if (!digits_.empty() && PhoneHolds(data + store::kFields[kPhoneField].offset)) return true;
    if (!needle_) return false;
    uint8_t* out = text_.data();
    for (int field : kTextFields) {
      const store::FieldDecl& d = store::kFields[field];
      out = Line(data + d.offset, d.length, out);
    }
    if (Holds(text_.data(), out)) return true;
    return DateHolds(
        static_cast<int32_t>(store::coding::GetU32(data + store::kFields[kBirthField].offset)));
  }

  // Whether the memo holds the query.
  bool Memo(const store::Memo& memo) {
    if (every_) return true;
    if (!needle_) return false;
    const uint8_t* bytes = reinterpret_cast<const uint8_t*>(memo.data());
    uint8_t* out = text_.data();
    for (int n = 0; n < store::kMemoLines; ++n) {
      out = Line(bytes + n * store::kMemoLineWidth, store::kMemoLineWidth, out);
    }
    return Holds(text_.data(), out);
  }

 private:
  // Folds a line without its trailing blanks and a separator after it. A blank line is left out:
  // in the lines' order it would only be one more separator.
  uint8_t* Line(const uint8_t* bytes, size_t length, uint8_t* out) const {
    while (length > 0 && bytes[length - 1] == ' ') --length;
    if (length == 0) return out;
    out = fold_.Append(std::string_view(reinterpret_cast<const char*>(bytes), length), out);
    *out++ = fold_.separator();
    return out;
  }
  bool Holds(const uint8_t* begin, const uint8_t* end) const {
    return memmem(begin, static_cast<size_t>(end - begin), needle_->data(), needle_->size()) !=
           nullptr;
  }
  bool PhoneHolds(const uint8_t* phone) const {
    char digits[16];
    size_t n = 0;
    for (int i = 0; i < store::kFields[kPhoneField].length; ++i) {
      if (phone[i] >= '0' && phone[i] <= '9') digits[n++] = static_cast<char>(phone[i]);
    }
    return std::string_view(digits, n).find(digits_) != std::string_view::npos;
  }
  // Whether a spelling of the birth date holds the needle, worked out once per day.
  bool DateHolds(int32_t day) {
    if (day == 0) return false;
    const bool cached = day > 0 && day <= platform::kLastValidDay;
    if (cached && days_.empty()) days_.assign(platform::kLastValidDay + 1, kUnknown);
    if (cached && days_[static_cast<size_t>(day)] != kUnknown) {
      return days_[static_cast<size_t>(day)] == kHeld;
    }
    char iso[16], spelled[40];
    bool held = false;
    if (DateLines(day, iso, spelled)) {
      uint8_t* out = Line(reinterpret_cast<const uint8_t*>(iso), std::strlen(iso), text_.data());
      out = Line(reinterpret_cast<const uint8_t*>(spelled), std::strlen(spelled), out);
      held = Holds(text_.data(), out);
    }
    if (cached) days_[static_cast<size_t>(day)] = held ? kHeld : kNotHeld;
    return held;
  }

  static constexpr int8_t kUnknown = -1, kNotHeld = 0, kHeld = 1;
  const SearchFold& fold_;
  const std::string& digits_;
  bool exact_ = true;
  bool every_ = false;                 // the needle is empty: every record may hold the query
  std::optional<std::string> needle_;  // nullopt: no stored text can hold it
  // The folded lines of a record, each with its separator (the memo's are the most).
  std::array<uint8_t, (store::kMemoSize + store::kMemoLines) * SearchFold::kMaxFold + 8> text_;
  std::vector<int8_t> days_;  // per day number: kUnknown, kNotHeld, kHeld
  static_assert(kTextBytes < store::kMemoSize);
};

// The records whose stored bytes hold the needle, in record order.
std::vector<uint32_t> Scan(store::AddresFile& file, StoredMatcher& m) {
  std::vector<bool> hit(static_cast<size_t>(file.slot_count()) + 1, false);
  store::SlotScan(file).Run(
      [&](uint32_t n, const uint8_t* data) {
        if (!m.Data(data)) return true;  // the memo may hold it
        hit[n] = true;
        return false;
      },
      [&](uint32_t n, const store::Memo& memo) {
        if (m.Memo(memo)) hit[n] = true;
      });
  std::vector<uint32_t> out;
  for (uint32_t n = 1; n < hit.size(); ++n) {
    if (hit[n]) out.push_back(n);
  }
  return out;
}

void Take(store::AddresFile& file, BookRecord* r) {
  r->number = file.Pointer();
  r->record = file.ADD;
  r->memo = file.COMMENTS;
}

// The records `found`, read and put in order by their key values. False, having handed over
// nothing, when one cannot be read as the scan read it.
bool SortAndHand(store::AddresFile& file, const std::vector<uint32_t>& found, bool exact,
                 WholeMatcher& whole, const std::function<void(const BookRecord&)>& hand,
                 int* count) {
  struct Place {
    bool keyed;
    store::KeyValue value;
    uint32_t record;
  };
  const store::KeyDecl& key = store::DeclOf(store::Key::BY_LNAME);
  std::vector<Place> places;
  places.reserve(found.size());
  BookRecord r;
  for (uint32_t n : found) {
    file.Get(static_cast<int32_t>(n));
    if (file.error() != store::kNoError) return false;
    Take(file, &r);
    if (!exact && !whole(r)) continue;
    uint8_t data[store::kRecordData];
    store::EncodeRecord(r.record, data);
    const bool keyed =
        (key.attributes & store::kKeyBlanksEntered) != 0 || !store::IsBlankKey(key, data);
    places.push_back({keyed, keyed ? store::MakeKeyValue(key, data) : store::KeyValue{}, n});
  }
  // Unkeyed first in record order (as found), then by (value, record) as the key file orders.
  std::stable_sort(places.begin(), places.end(), [](const Place& a, const Place& b) {
    if (a.keyed != b.keyed) return !a.keyed;
    if (!a.keyed) return false;
    if (a.value != b.value) return a.value < b.value;
    return a.record < b.record;
  });
  for (const Place& p : places) {
    file.Get(static_cast<int32_t>(p.record));
    if (file.error() != store::kNoError) continue;
    Take(file, &r);
    hand(r);
    ++*count;
  }
  return true;
}

}  // namespace

FindQuery::FindQuery(std::string_view text)
    : folded(FoldForSearch(DecodeUtf8(store::Trim(text)))), digits(PhoneDigits(text)) {}

int FindRecords(store::AddresFile& file, const FindQuery& query, FindWay way,
                const std::function<void(const BookRecord&)>& found) {
  int count = 0;
  WholeMatcher whole(query);
  if (query.folded.empty()) return 0;
  if (way == FindWay::kWalk) {
    ForEachRecord(file, [&](const BookRecord& r) {
      if (!whole(r)) return;
      found(r);
      ++count;
    });
    return count;
  }
  StoredMatcher stored(query);
  const std::vector<uint32_t> hits = Scan(file, stored);
  // Reading a record costs about what a walk spends on each of all of them: reading the records
  // found and sorting them pays while they are fewer than an eighth.
  if (way == FindWay::kScan) {
    way = hits.size() <= file.live_count() / 8 ? FindWay::kScanThenSort : FindWay::kScanThenWalk;
  }
  if (way == FindWay::kScanThenSort &&
      SortAndHand(file, hits, stored.exact(), whole, found, &count)) {
    return count;
  }
  std::vector<bool> hit(static_cast<size_t>(file.slot_count()) + 1, false);
  for (uint32_t n : hits) hit[n] = true;
  ForEachRecord(file, [&](const BookRecord& r) {
    const auto n = static_cast<size_t>(r.number);
    if (n >= hit.size() || !hit[n] || (!stored.exact() && !whole(r))) return;
    found(r);
    ++count;
  });
  return count;
}

}  // namespace rollbook::tools
