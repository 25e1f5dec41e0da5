/*
 * Finds the records that hold a query by scanning a folded copy of a whole batch, then confirming
 * each candidate line by line. The constructor turns the query into a needle and fold tables; Data
 * tests phone and birth date first and then the text fields, and Memos does the same scan on memo
 * bytes. Both fill folded_ through FoldEach and let Candidates pick records for DataHolds or
 * MemoHolds. These two and DateHolds build their lines in the shared buffer text_, so one object
 * cannot serve two searches at the same time.
 */
#include "tools/session/stored_search.h"

#include <cstring>

#include "platform/day_number.h"
#include "store/coding.h"

namespace rollbook::tools {
namespace {

// Where a record's searched fields lie in its 144 stored bytes.
constexpr int kTextFields[] = {0, 1, 2, 4, 5, 7};  // LNAME FNAME ADDRESS CITY_PROV POSTALCODE MISC
constexpr int kPhoneField = 3;
constexpr int kBirthField = 6;

constexpr int8_t kUnknown = -1, kNotHeld = 0, kHeld = 1;

// Sixteen bytes at a time, where the compiler has vectors.
using Bytes16 = uint8_t __attribute__((vector_size(16)));

}  // namespace

// digits_ refers to the query's own string, so the query must outlive this object.
StoredSearch::StoredSearch(const FindQuery& query)
    : fold_(SearchFold::Get()), digits_(query.digits), marked_(fold_.separator()) {
  std::u32string_view stretch = query.folded;
  exact_ = stretch.find(U'\n') == std::u32string_view::npos;
  if (!exact_) {
    // Keeps the longest piece between line breaks, the first one among equals: "ann\nhalifax\nns"
    // leaves "halifax". A longer needle lets fewer candidates through.
    std::u32string_view rest = query.folded, longest;
    while (true) {
      const size_t end = rest.find(U'\n');
      std::u32string_view piece = rest.substr(0, end);
      if (piece.size() > longest.size()) longest = piece;
      if (end == std::u32string_view::npos) break;
      rest.remove_prefix(end + 1);
    }
    stretch = longest;
  }
  every_ = stretch.empty();
  needle_ = fold_.Encode(stretch);

  // A spelled date holds digits, '-', ',', ' ' and the letters of the months alone.
  std::array<bool, 256> in_dates{};
  std::string date_bytes = "0123456789-, ";
  for (int m = 1; m <= 12; ++m) date_bytes += kMonthNames[m - 1];
  // The needle is already folded, so the date bytes are folded too before the two are compared.
  // One needle byte outside this set rules out every date, and Data then skips DateHolds.
  for (char c : date_bytes) {
    for (char f : fold_.Of(static_cast<uint8_t>(c))) in_dates[static_cast<uint8_t>(f)] = true;
  }
  dates_ = needle_.has_value();
  for (char c : needle_.value_or("")) dates_ = dates_ && in_dates[static_cast<uint8_t>(c)];

  ascii_lower_ = true;
  for (int b = 0; b < 256; ++b) {
    const std::string_view f = fold_.Of(static_cast<uint8_t>(b));
    // A fold of any other length than one would shift the bytes after it, and offsets in the batch
    // would no longer give the record. The mark keeps the length and sends the record to the exact
    // search.
    one_[static_cast<size_t>(b)] = f.size() == 1 ? static_cast<uint8_t>(f[0]) : marked_;
    if (b >= 0x20 && b < 0x7F) {
      const char lower =
          b >= 'A' && b <= 'Z' ? static_cast<char>(b - 'A' + 'a') : static_cast<char>(b);
      ascii_lower_ = ascii_lower_ && f.size() == 1 && f[0] == lower;
    }
  }
}

void StoredSearch::Data(std::span<const uint32_t> records, std::span<const uint8_t* const> data,
                        std::vector<bool>* found, std::vector<bool>* rest) {
  const size_t n = records.size();
  // An empty needle is settled here for every record, and rest is left as the caller passed it.
  // The same holds for rest at the return for a missing needle below.
  if (every_) {
    for (uint32_t r : records) (*found)[r] = true;
    return;
  }
  for (size_t i = 0; i < n; ++i) {
    const uint8_t* d = data[i];
    if ((!digits_.empty() && PhoneHolds(d + store::kFields[kPhoneField].offset)) ||
        (dates_ && DateHolds(static_cast<int32_t>(
                       store::coding::GetU32(d + store::kFields[kBirthField].offset))))) {
      (*found)[records[i]] = true;
    }
  }
  if (!needle_) return;  // nor can a memo hold it
  constexpr size_t kStride = store::kRecordData;
  folded_.resize(n * kStride);
  for (size_t i = 0; i < n; ++i) {
    uint8_t* out = folded_.data() + i * kStride;
    FoldEach(data[i], kStride, out);
    // Folded as text, these bytes could give chance hits or marks and cost needless exact
    // searches. The date itself was tested in the loop above.
    std::memset(out + store::kFields[kBirthField].offset, ' ', 4);  // a number, not text
  }
  Candidates(n, kStride, [&](size_t i) {
    if (!(*found)[records[i]] && DataHolds(data[i])) (*found)[records[i]] = true;
  });
  for (size_t i = 0; i < n; ++i) (*rest)[i] = !(*found)[records[i]];
}

void StoredSearch::Memos(std::span<const uint32_t> records, std::span<const store::Memo> memos,
                         std::vector<bool>* found) {
  const size_t n = records.size();
  if (every_) {
    for (uint32_t r : records) (*found)[r] = true;
    return;
  }
  if (!needle_) return;
  constexpr size_t kStride = store::kMemoSize;
  folded_.resize(n * kStride);
  for (size_t i = 0; i < n; ++i) {
    FoldEach(reinterpret_cast<const uint8_t*>(memos[i].data()), kStride,
             folded_.data() + i * kStride);
  }
  Candidates(n, kStride, [&](size_t i) {
    if (!(*found)[records[i]] && MemoHolds(memos[i])) (*found)[records[i]] = true;
  });
}

// Takes sixteen bytes at once when the fold of printable ASCII is plain lower case. A block with
// any other byte goes through the table, as does the tail shorter than sixteen.
void StoredSearch::FoldEach(const uint8_t* in, size_t n, uint8_t* out) const {
  size_t i = 0;
  if (ascii_lower_) {
    for (; i + 16 <= n; i += 16) {
      Bytes16 v;
      std::memcpy(&v, in + i, 16);
      // The subtraction wraps in unsigned bytes, so one comparison covers both ends of 0x20 to
      // 0x7E: 0x0A becomes 0xEA and fails.
      const Bytes16 printable = reinterpret_cast<Bytes16>(static_cast<Bytes16>(v - 0x20) < 0x5F);
      uint64_t halves[2];
      std::memcpy(halves, &printable, 16);
      if ((halves[0] & halves[1]) == ~uint64_t{0}) {
        // A lane that compares true is all ones, so the mask adds 0x20 to capitals alone: 'A' 0x41
        // becomes 'a' 0x61.
        const Bytes16 upper = reinterpret_cast<Bytes16>(static_cast<Bytes16>(v - 'A') < 26);
        v += upper & 0x20;
        std::memcpy(out + i, &v, 16);
      } else {
        for (size_t k = i; k < i + 16; ++k) out[k] = one_[in[k]];
      }
    }
  }
  for (; i < n; ++i) out[i] = one_[in[i]];
}

// needle_ must hold a value here, which Data and Memos check first. A record with both a hit and a
// marked byte is visited in both passes; the callers' look at found skips it once it is known to
// hold the query.
template <typename Visit>
void StoredSearch::Candidates(size_t count, size_t stride, const Visit& visit) const {
  const uint8_t* begin = folded_.data();
  const uint8_t* end = begin + count * stride;
  for (const uint8_t* at = begin; at < end;) {
    const void* hit = memmem(at, static_cast<size_t>(end - at), needle_->data(), needle_->size());
    if (hit == nullptr) break;
    // A hit belongs to the record it starts in. With a stride of 144, a hit at byte 300 is record
    // 2, and the search goes on at byte 432, so a hit running over the border hides nothing in the
    // next record.
    const size_t i = static_cast<size_t>(static_cast<const uint8_t*>(hit) - begin) / stride;
    visit(i);
    at = begin + (i + 1) * stride;  // the record is decided
  }
  // The needle cannot match across a marked byte in the batch, so the first pass may miss these
  // records; each of them is passed on for the exact search.
  for (const uint8_t* at = begin; at < end;) {
    const void* hit = std::memchr(at, marked_, static_cast<size_t>(end - at));
    if (hit == nullptr) break;
    const size_t i = static_cast<size_t>(static_cast<const uint8_t*>(hit) - begin) / stride;
    visit(i);
    at = begin + (i + 1) * stride;
  }
}

bool StoredSearch::DataHolds(const uint8_t* data) {
  uint8_t* out = text_.data();
  for (int field : kTextFields) {
    const store::FieldDecl& d = store::kFields[field];
    out = Line(data + d.offset, d.length, out);
  }
  // The separator after each line stops a match from running out of one field into the next, since
  // the needle never contains it.
  return Holds(text_.data(), out);
}

bool StoredSearch::MemoHolds(const store::Memo& memo) {
  const uint8_t* bytes = reinterpret_cast<const uint8_t*>(memo.data());
  uint8_t* out = text_.data();
  for (int n = 0; n < store::kMemoLines; ++n) {
    out = Line(bytes + n * store::kMemoLineWidth, store::kMemoLineWidth, out);
  }
  return Holds(text_.data(), out);
}

// A blank line is left out: in the lines' order it would only be one more separator.
uint8_t* StoredSearch::Line(const uint8_t* bytes, size_t length, uint8_t* out) const {
  while (length > 0 && bytes[length - 1] == ' ') --length;
  if (length == 0) return out;
  out = fold_.Append(std::string_view(reinterpret_cast<const char*>(bytes), length), out);
  *out++ = fold_.separator();
  return out;
}

bool StoredSearch::Holds(const uint8_t* begin, const uint8_t* end) const {
  return memmem(begin, static_cast<size_t>(end - begin), needle_->data(), needle_->size()) !=
         nullptr;
}

// Compares digits alone, so a stored "555-0123" is searched as "5550123" and the query digits
// "5501" are found. The buffer takes 16 digits, so the field's declared length must not exceed
// that.
bool StoredSearch::PhoneHolds(const uint8_t* phone) const {
  char digits[16];
  size_t n = 0;
  for (int i = 0; i < store::kFields[kPhoneField].length; ++i) {
    if (phone[i] >= '0' && phone[i] <= '9') digits[n++] = static_cast<char>(phone[i]);
  }
  return std::string_view(digits, n).find(digits_) != std::string_view::npos;
}

// Worked out once per day number.
bool StoredSearch::DateHolds(int32_t day) {
  // Day 0 counts as no date. Days outside the valid range, negative ones included, bypass the
  // table, which they would index out of bounds, and are worked out at each call.
  if (day == 0) return false;
  const bool cached = day > 0 && day <= platform::kLastValidDay;
  if (cached && days_.empty()) days_.assign(platform::kLastValidDay + 1, kUnknown);
  if (cached && days_[static_cast<size_t>(day)] != kUnknown) {
    return days_[static_cast<size_t>(day)] == kHeld;
  }
  char iso[16], spelled[40];
  bool held = false;
  if (BirthDateLines(day, iso, spelled)) {
    uint8_t* out = Line(reinterpret_cast<const uint8_t*>(iso), std::strlen(iso), text_.data());
    out = Line(reinterpret_cast<const uint8_t*>(spelled), std::strlen(spelled), out);
    held = Holds(text_.data(), out);
  }
  if (cached) days_[static_cast<size_t>(day)] = held ? kHeld : kNotHeld;
  return held;
}

}  // namespace rollbook::tools
