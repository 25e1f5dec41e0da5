// Records that are probably one person, found by keys rather than by comparing every pair: each
// record gives a few keys, records that share one are joined, and each set of records joined,
// directly or through others, is one group. The keys, most certain first:
//
//   1. the same e-mail address      an address of the memo (memo_email.h), in lower case
//   2. the same name and phone      the names' words (below) and a phone number's digits
//   3. the same name and birthday   the names' words and the birth date
//   4. the same phone number        a phone number's digits
//   5. the same name                the names' words
//
// The names' words are the words of LNAME and FNAME together, folded as find folds them (case
// and accents ignored), in alphabetical order: "Doe" "Jane", "Jane" "Doe" and "Doe, Jane" "" are
// one name. A phone number is PHONE or a memo line "Tel ...: number"; its digits, an eleven-
// digit number starting with 1 without it, and only from seven digits up. A birth date alone is
// no key: too many people share one. A record without names gives no name key.
//
// The two weak keys (a phone number alone, a name alone) join two records only when nothing
// else of theirs differs: not two birth dates, nor (for a name) two numbers in PHONE; and only
// when no more than kMostSharingAWeakKey records share the key (a common name, a switchboard's
// number, says nothing). The pairs of such a key's records are compared, kMostSharingAWeakKey
// squared at most.
#ifndef ROLLBOOK_TOOLS_CONTACTS_DUPLICATES_H_
#define ROLLBOOK_TOOLS_CONTACTS_DUPLICATES_H_

#include <cstdint>
#include <string>
#include <vector>

#include "tools/contacts/book_record.h"

namespace rollbook::tools {

inline constexpr size_t kMostSharingAWeakKey = 50;

enum class DuplicateReason { kEmail = 1, kNameAndPhone, kNameAndBirthday, kPhone, kName };

// "the same e-mail address" and the like.
const char* ReasonText(DuplicateReason reason);

struct DuplicateKey {
  DuplicateReason reason;
  std::string value;  // "jane@example.org", "doe jane / 4165550100"
  friend auto operator<=>(const DuplicateKey&, const DuplicateKey&) = default;
};

// The keys of one record, each once.
std::vector<DuplicateKey> DuplicateKeys(const BookRecord& record);

// The records that share keys, joined directly or through others, found by the keys' 64-bit
// hashes sorted side by side: memory and time grow with the records, not with their pairs.
class DuplicateFinder {
 public:
  void Add(const BookRecord& record);
  // The record numbers of each set of two records or more joined, in the order they were added;
  // the sets in the order of their first record. Explain says why (and drops a set that two
  // hashes alone made).
  std::vector<std::vector<int32_t>> Candidates() const;

 private:
  struct Entry {
    uint64_t hash;
    uint32_t index;
    DuplicateReason reason;
  };
  // What tells two records apart where only a weak key joins them.
  struct Facts {
    uint64_t phone = 0;  // PHONE's digits hashed; 0: none
    int32_t birth = 0;
  };
  // Whether a weak key may join the records added `a`-th and `b`-th.
  bool Compatible(DuplicateReason reason, uint32_t a, uint32_t b) const;

  std::vector<int32_t> numbers_;
  std::vector<Facts> facts_;
  std::vector<Entry> entries_;
};

struct DuplicateGroup {
  std::vector<int32_t> records;
  // The keys two or more of the records share, most certain first; a phone number or a name
  // that a stronger one already gives is left out. Empty: not a group.
  std::vector<DuplicateKey> reasons;
};

// Why `members` (a set of Candidates) are one group.
DuplicateGroup Explain(const std::vector<BookRecord>& members);

// Groups most certain first: by their first reason, then in the order given.
void OrderGroups(std::vector<DuplicateGroup>* groups);

}  // namespace rollbook::tools

#endif  // ROLLBOOK_TOOLS_CONTACTS_DUPLICATES_H_
