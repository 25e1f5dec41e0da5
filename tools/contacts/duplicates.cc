/*
 * Turns a record into typed text keys, finds records that share a key, and explains each set
 * found. DuplicateFinder keeps just hashes and a few facts per record: Add fills them, and
 * Candidates sorts the hashes and merges records with a union-find. The caller then passes a set's
 * full records to Explain, which compares the real key texts, so a chance hash match yields no
 * reason. OrderGroups comes last and needs groups that have a reason.
 */
#include "tools/contacts/duplicates.h"

#include <algorithm>
#include <numeric>
#include <utility>

#include "platform/day_number.h"
#include "tools/contacts/memo_email.h"
#include "tools/contacts/phone.h"
#include "tools/text/transliterate.h"
#include "tools/text/utf8.h"

namespace rollbook::tools {
namespace {

// Every code point from 0x80 up counts as part of a word, while ASCII punctuation separates:
// "o'brien" gives "o" and "brien".
bool IsWordChar(char32_t c) {
  return (c >= U'a' && c <= U'z') || (c >= U'A' && c <= U'Z') || (c >= U'0' && c <= U'9') ||
         c >= 0x80;
}

// The words of both names, folded, in alphabetical order, joined by blanks.
std::string NameWords(const store::AddressRecord& r) {
  std::u32string folded;
  AppendFoldedCp437(store::View(r.LNAME), &folded);
  // Keeps the last word of LNAME apart from the first word of FNAME when LNAME fills its whole
  // field.
  folded.push_back(U' ');
  AppendFoldedCp437(store::View(r.FNAME), &folded);
  std::vector<std::u32string> words(1);
  // The last element is the word being built. A separator starts a new one only if it is
  // non-empty, so runs of blanks add no empty words; one left over at the end is dropped below.
  for (char32_t c : folded) {
    if (IsWordChar(c)) {
      words.back().push_back(c);
    } else if (!words.back().empty()) {
      words.emplace_back();
    }
  }
  if (words.back().empty()) words.pop_back();
  std::sort(words.begin(), words.end());
  std::u32string joined;
  for (const std::u32string& w : words) {
    if (!joined.empty()) joined.push_back(U' ');
    joined += w;
  }
  return EncodeUtf8(joined);
}

// A number's digits as a key: without the country code 1 of eleven digits; none under seven.
std::string NumberKey(std::string_view text) {
  std::string digits = PhoneDigits(text);
  // "14165550100" becomes "4165550100" and so matches the number written without its 1.
  if (digits.size() == 11 && digits[0] == '1') digits.erase(0, 1);
  return digits.size() >= 7 ? digits : "";
}

// PHONE and the memo's "Tel ...: number" lines.
std::vector<std::string> NumberKeys(const BookRecord& r) {
  std::vector<std::string> keys;
  if (std::string k = NumberKey(store::View(r.record.PHONE)); !k.empty()) keys.push_back(k);
  for (int n = 1; n <= store::kMemoLines; ++n) {
    std::string_view line = store::TrimRight(store::View(store::MemoLine(r.memo, n)));
    // Case matters, and any line that begins so will do, "Telephone: 555-0100" included; the
    // number is what follows the first colon.
    if (line.substr(0, 3) != "Tel") continue;
    size_t colon = line.find(':');
    if (colon == std::string_view::npos) continue;
    if (std::string k = NumberKey(line.substr(colon + 1)); !k.empty()) keys.push_back(k);
  }
  return keys;
}

}  // namespace

const char* ReasonText(DuplicateReason reason) {
  switch (reason) {
    case DuplicateReason::kEmail:
      return "the same e-mail address";
    case DuplicateReason::kNameAndPhone:
      return "the same name and phone number";
    case DuplicateReason::kNameAndBirthday:
      return "the same name and birth date";
    case DuplicateReason::kPhone:
      return "the same phone number";
    case DuplicateReason::kName:
      return "the same name";
  }
  // Reached only by a value that is none of the enumerators.
  return "?";
}

std::vector<DuplicateKey> DuplicateKeys(const BookRecord& r) {
  std::vector<DuplicateKey> keys;
  for (const MemoEmail& e : MemoEmails(r.memo)) {
    keys.push_back({DuplicateReason::kEmail, AsciiLower(e.address)});
  }
  const std::string name = NameWords(r.record);
  for (const std::string& number : NumberKeys(r)) {
    keys.push_back({DuplicateReason::kPhone, number});
    if (!name.empty()) keys.push_back({DuplicateReason::kNameAndPhone, name + " / " + number});
  }
  if (!name.empty()) {
    keys.push_back({DuplicateReason::kName, name});
    // A BIRTHDATE of 0 means none is known, and a day number that gives no date adds no key
    // either.
    if (auto date = platform::DateOfDay(r.record.BIRTHDATE); date && r.record.BIRTHDATE != 0) {
      std::string iso;
      AppendDate(*date, '-', &iso);
      keys.push_back({DuplicateReason::kNameAndBirthday, name + " / " + iso});
    }
  }
  // Sorting puts equal keys side by side for unique, as when PHONE and a "Tel" line hold the same
  // number. Explain relies on this: a key seen twice there must come from two records.
  std::sort(keys.begin(), keys.end());
  keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
  return keys;
}

namespace {

// FNV-1a.
uint64_t Hash(uint64_t h, std::string_view bytes) {
  // Takes the running hash, so calls can be chained over several parts. The cast stops a negative
  // char from being sign-extended into the upper bits.
  for (char c : bytes) {
    h ^= static_cast<uint8_t>(c);
    h *= 0x100000001b3ull;
  }
  return h;
}
constexpr uint64_t kFnvStart = 0xcbf29ce484222325ull;

bool IsWeak(DuplicateReason reason) {
  return reason == DuplicateReason::kPhone || reason == DuplicateReason::kName;
}

}  // namespace

void DuplicateFinder::Add(const BookRecord& r) {
  // The record's position in both numbers_ and facts_, which must grow together; entries_ refer to
  // it.
  const auto index = static_cast<uint32_t>(numbers_.size());
  numbers_.push_back(r.number);
  Facts facts;
  if (std::string k = NumberKey(store::View(r.record.PHONE)); !k.empty()) {
    // The low bit is forced on so that a real number never hashes to 0, which stands for no phone.
    facts.phone = Hash(kFnvStart, k) | 1;
  }
  facts.birth = r.record.BIRTHDATE;
  facts_.push_back(facts);
  for (const DuplicateKey& k : DuplicateKeys(r)) {
    const char reason = static_cast<char>(k.reason);
    // The reason is hashed ahead of the value, so equal texts under different reasons fall into
    // different runs in Candidates.
    entries_.push_back(
        {Hash(Hash(kFnvStart, std::string_view(&reason, 1)), k.value), index, k.reason});
  }
}

// An unknown value contradicts nothing: birth dates 0 and 30000 are compatible. PHONE is not
// compared for a shared number, which may come from a memo line. Only the pair is judged; a third
// record can still link two that differ.
bool DuplicateFinder::Compatible(DuplicateReason reason, uint32_t a, uint32_t b) const {
  const Facts &x = facts_[a], &y = facts_[b];
  if (x.birth != 0 && y.birth != 0 && x.birth != y.birth) return false;
  return reason != DuplicateReason::kName || x.phone == 0 || y.phone == 0 || x.phone == y.phone;
}

std::vector<std::vector<int32_t>> DuplicateFinder::Candidates() const {
  std::vector<Entry> sorted = entries_;
  std::sort(sorted.begin(), sorted.end(), [](const Entry& a, const Entry& b) {
    return a.hash != b.hash ? a.hash < b.hash : a.index < b.index;
  });
  std::vector<uint32_t> parent(numbers_.size());
  std::iota(parent.begin(), parent.end(), 0u);
  auto root = [&parent](uint32_t i) {
    while (parent[i] != i) {
      // Shortens the path while walking it, which keeps later lookups quick.
      parent[i] = parent[parent[i]];
      i = parent[i];
    }
    return i;
  };
  std::vector<bool> joined(numbers_.size(), false);
  auto join = [&](uint32_t x, uint32_t y) {
    joined[x] = joined[y] = true;
    uint32_t a = root(x), b = root(y);
    // The smaller index becomes the root, so a set's root is its earliest record: joining 4 with
    // 7, then 2 with 7, leaves 2 as the root of all three.
    if (a != b) parent[std::max(a, b)] = std::min(a, b);
  };
  for (size_t start = 0, end = 0; start < sorted.size(); start = end) {
    end = start + 1;
    while (end < sorted.size() && sorted[end].hash == sorted[start].hash) ++end;
    const size_t n = end - start;
    if (n < 2) continue;
    if (!IsWeak(sorted[start].reason)) {
      // Joining each one to the first is enough, since the union links the rest.
      for (size_t i = start + 1; i < end; ++i) join(sorted[start].index, sorted[i].index);
      continue;
    }
    // 50 records cost at most 1225 comparisons; with 51 the key is ignored, though other keys may
    // still join them.
    if (n > kMostSharingAWeakKey) continue;
    for (size_t i = start; i < end; ++i) {
      for (size_t j = i + 1; j < end; ++j) {
        if (Compatible(sorted[start].reason, sorted[i].index, sorted[j].index)) {
          join(sorted[i].index, sorted[j].index);
        }
      }
    }
  }
  std::vector<std::vector<int32_t>> sets;
  std::vector<int32_t> set_of(numbers_.size(), -1);  // by root
  // Going up by index meets each root before its other members, which gives the promised order of
  // sets and of records within them.
  for (uint32_t i = 0; i < numbers_.size(); ++i) {
    if (!joined[i]) continue;
    uint32_t r = root(i);
    if (set_of[r] < 0) {
      set_of[r] = static_cast<int32_t>(sets.size());
      sets.emplace_back();
    }
    sets[static_cast<size_t>(set_of[r])].push_back(numbers_[i]);
  }
  return sets;
}

DuplicateGroup Explain(const std::vector<BookRecord>& members) {
  DuplicateGroup g;
  std::vector<DuplicateKey> all;
  for (const BookRecord& r : members) {
    g.records.push_back(r.number);
    for (DuplicateKey& k : DuplicateKeys(r)) all.push_back(std::move(k));
  }
  std::sort(all.begin(), all.end());
  std::vector<DuplicateKey> shared;
  for (size_t i = 1; i < all.size(); ++i) {
    // A key held by three records makes two equal neighbour pairs; the check on the last one kept
    // lists it once.
    if (all[i] == all[i - 1] && (shared.empty() || !(shared.back() == all[i]))) {
      shared.push_back(all[i]);
    }
  }
  // A phone number or a name that a stronger reason already gives is not said again.
  for (const DuplicateKey& k : shared) {
    bool implied = false;
    // The shared keys are sorted by reason, so the paired ones are already in g.reasons when a
    // lone phone or name comes up.
    for (const DuplicateKey& stronger : g.reasons) {
      bool paired = stronger.reason == DuplicateReason::kNameAndPhone ||
                    stronger.reason == DuplicateReason::kNameAndBirthday;
      // "doe jane / 4165550100" covers the name "doe jane" but not "doe", because the separator
      // must follow directly.
      implied = implied || (paired && k.reason == DuplicateReason::kName &&
                            stronger.value.rfind(k.value + " / ", 0) == 0);
      implied = implied ||
                (stronger.reason == DuplicateReason::kNameAndPhone &&
                 k.reason == DuplicateReason::kPhone && stronger.value.ends_with(" / " + k.value));
    }
    if (!implied) g.reasons.push_back(k);
  }
  return g;
}

void OrderGroups(std::vector<DuplicateGroup>* groups) {
  std::stable_sort(groups->begin(), groups->end(),
                   [](const DuplicateGroup& a, const DuplicateGroup& b) {
                     // Every group must have at least one reason, as front() on an empty vector is
                     // undefined; drop empty groups first.
                     return a.reasons.front().reason < b.reasons.front().reason;
                   });
}

}  // namespace rollbook::tools
