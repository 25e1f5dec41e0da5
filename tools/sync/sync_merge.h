// The three-way merge of one paired record and card, field by field, and the card it sends.
//
// The sides are compared in ROLLBOOK's terms: a card is read as import reads it (FitContact), so
// "the server changed PHONE" means the card's number as a record holds it changed since the card
// last synced. For each of the nine fields (the eight of the record and the memo):
//   changed here only      the record's value goes to the card
//   changed there only     the card's value goes to the record
//   changed on both sides  the same value: nothing to do; else a conflict, decided by `prefer`
//                          (the server's value by default), and reported with both values
// A record and a card paired without a base (the first sync) merge as if both had been blank.
//
// The card sent keeps the server's card byte for byte except the properties whose fields took a
// value from the record: N and FN (the names), the TEL that gave PHONE, the ADR that gave the
// address fields, BDAY, NOTE, X-ROLLBOOK-MISC and the EMAIL properties of the memo's e-mail
// lines (memo_email.h; kept out of NOTE, an EMAIL the memo had no room for left as it is); each
// is rewritten, added or removed alone.
#ifndef ROLLBOOK_TOOLS_SYNC_SYNC_MERGE_H_
#define ROLLBOOK_TOOLS_SYNC_SYNC_MERGE_H_

#include <string>
#include <vector>

#include "store/record.h"
#include "tools/contacts/book_record.h"
#include "tools/contacts/contact.h"

namespace rollbook::tools::sync {

enum class Prefer { kRemote, kLocal };

inline constexpr int kFieldCount = 9;
// "LNAME", "FNAME", "ADDRESS", "PHONE", "CITY_PROV", "POSTALCODE", "BIRTHDATE", "MISCELLANEOU",
// "COMMENTS".
const char* FieldName(int field);

// A record and memo together: the unit both sides are compared in.
struct RecordValue {
  store::AddressRecord record;
  store::Memo memo{};
  RecordValue() { memo.fill(' '); }
  friend bool operator==(const RecordValue&, const RecordValue&) = default;
};

// The record a card makes, with the notes of its fitting; an unreadable card gives `ok` false.
struct CardRecord {
  bool ok = false;
  RecordValue value;
  std::string label;
  std::vector<std::string> notes;  // cuts and substitutions
};
CardRecord ReadCard(const std::string& card);

// One field's text as the report shows it (UTF-8).
std::string FieldText(const RecordValue& v, int field);

struct Merged {
  RecordValue value;
  std::vector<int> to_local;           // fields the record takes from the card
  std::vector<int> to_remote;          // fields the card takes from the record
  std::vector<std::string> conflicts;  // "PHONE: here (416)555-0100, on the server ...; ..."
};

// `base` and `last_card` describe the pair as last synced (nullptr: never synced), `local` the
// record now, `remote` the card now.
Merged Merge(const RecordValue* base, const RecordValue* last_card, const RecordValue& local,
             const RecordValue& remote, Prefer prefer);

// The card `card` with the properties of `fields` rewritten from `value` (see above); `card`
// empty makes a new 3.0 card with `uid`.
std::string PatchCard(const std::string& card, const RecordValue& value,
                      const std::vector<int>& fields, const std::string& uid);

// Whether a record now in a slot is still the person the slot held at the last sync: one name
// kept, or both names corrected and most of the other fields filled before kept (at least two,
// and more than changed). A slot reused by another person keeps neither name and little else.
bool SamePerson(const store::AddressRecord& before, const store::AddressRecord& now);

// The keys that pair a record with a card not synced before: the names and the phone's digits,
// the names and the birth date, or (for a record with neither) the names alone. None for a
// record without a name.
std::vector<std::string> PairingKeys(const store::AddressRecord& r);

// The card's UID, "" when it has none.
std::string CardUid(const std::string& card);

// "Smith, John", made safe for a terminal.
std::string Label(const store::AddressRecord& r);

}  // namespace rollbook::tools::sync

#endif  // ROLLBOOK_TOOLS_SYNC_SYNC_MERGE_H_
