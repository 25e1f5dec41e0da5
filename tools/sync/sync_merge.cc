#include "tools/sync/sync_merge.h"

#include <cctype>
#include <optional>
#include <set>

#include "platform/day_number.h"
#include "tools/contacts/book_record.h"
#include "tools/contacts/content_line.h"
#include "tools/contacts/memo_email.h"
#include "tools/contacts/phone.h"
#include "tools/contacts/vcard.h"
#include "tools/sync/memo_lines.h"
#include "tools/text/utf8.h"
#include "tools/text/visible_text.h"

namespace rollbook::tools::sync {
namespace {

// The order must match kFieldNames. The values also travel as plain ints in the lists that Merge
// returns and PatchCard takes, and the switches below treat whatever is not listed before kMemo as
// the memo.
enum FieldIndex { kLname, kFname, kAddress, kPhone, kCityProv, kPostal, kBirth, kMisc, kMemo };

constexpr const char* kFieldNames[kFieldCount] = {"LNAME",     "FNAME",        "ADDRESS",
                                                  "PHONE",     "CITY_PROV",    "POSTALCODE",
                                                  "BIRTHDATE", "MISCELLANEOU", "COMMENTS"};

// The stored bytes of one field, for comparing.
std::string Raw(const RecordValue& v, int field) {
  const store::AddressRecord& r = v.record;
  switch (field) {
    case kLname:
      return std::string(store::View(r.LNAME));
    case kFname:
      return std::string(store::View(r.FNAME));
    case kAddress:
      return std::string(store::View(r.ADDRESS));
    case kPhone:
      return std::string(store::View(r.PHONE));
    case kCityProv:
      return std::string(store::View(r.CITY_PROV));
    case kPostal:
      return std::string(store::View(r.POSTALCODE));
    case kBirth:
      return std::to_string(r.BIRTHDATE);
    case kMisc:
      return std::string(store::View(r.MISCELLANEOU));
    default:
      return std::string(v.memo.data(), v.memo.size());
  }
}

// Copies the stored bytes without passing through UTF-8, so Raw gives the same result for both
// sides afterwards.
void CopyField(const RecordValue& from, int field, RecordValue* to) {
  store::AddressRecord& r = to->record;
  const store::AddressRecord& f = from.record;
  switch (field) {
    case kLname:
      r.LNAME = f.LNAME;
      break;
    case kFname:
      r.FNAME = f.FNAME;
      break;
    case kAddress:
      r.ADDRESS = f.ADDRESS;
      break;
    case kPhone:
      r.PHONE = f.PHONE;
      break;
    case kCityProv:
      r.CITY_PROV = f.CITY_PROV;
      break;
    case kPostal:
      r.POSTALCODE = f.POSTALCODE;
      break;
    case kBirth:
      r.BIRTHDATE = f.BIRTHDATE;
      break;
    case kMisc:
      r.MISCELLANEOU = f.MISCELLANEOU;
      break;
    default:
      to->memo = from.memo;
  }
}

// ---- The card as content lines -------------------------------------------------------------

// One content line of the card: its physical lines as they are, and its parts unfolded.
struct Block {
  // PatchCard writes this out again, so a block nobody touches comes back byte for byte, folds
  // included.
  std::string raw;
  std::string head;   // before the value's colon, group prefix included
  std::string name;   // upper case, without group or parameters
  std::string value;  // unfolded, escapes kept
};

void Describe(Block* b) {
  std::string content;
  const std::string& r = b->raw;
  for (size_t i = 0; i < r.size(); ++i) {
    if (r[i] == '\r' || r[i] == '\n') {
      if (r[i] == '\r' && i + 1 < r.size() && r[i + 1] == '\n') ++i;
      if (i + 1 < r.size() && (r[i + 1] == ' ' || r[i + 1] == '\t')) ++i;  // a fold
      continue;
    }
    content.push_back(r[i]);
  }
  size_t colon = ValueColon(content);
  b->head = content.substr(0, colon == std::string::npos ? content.size() : colon);
  b->value = colon == std::string::npos ? "" : content.substr(colon + 1);
  std::string name = b->head.substr(0, b->head.find(';'));
  if (size_t dot = name.find('.'); dot != std::string::npos) name = name.substr(dot + 1);
  b->name = AsciiUpper(name);
}

// Joining the raw of all blocks gives the card back exactly. A line is never empty here, since its
// line break belongs to it, so line[0] exists and the loop always advances. A folded line at the
// very start has no block to join and becomes one of its own.
std::vector<Block> SplitBlocks(const std::string& card) {
  std::vector<Block> blocks;
  size_t i = 0;
  while (i < card.size()) {
    size_t end = card.find_first_of("\r\n", i);
    if (end == std::string::npos) {
      end = card.size();
    } else {
      end += (card[end] == '\r' && end + 1 < card.size() && card[end + 1] == '\n') ? 2 : 1;
    }
    std::string line = card.substr(i, end - i);
    if (!blocks.empty() && (line[0] == ' ' || line[0] == '\t')) {
      blocks.back().raw += line;
    } else {
      blocks.push_back(Block{line, "", "", ""});
    }
    i = end;
  }
  for (Block& b : blocks) Describe(&b);
  return blocks;
}

// Adds no escaping: parts put in anew must be escaped by the caller, while parts kept from the
// card go back as they were split.
std::string JoinValue(const std::vector<std::string>& parts, char sep) {
  std::string out;
  for (size_t i = 0; i < parts.size(); ++i) {
    if (i > 0) out.push_back(sep);
    out += parts[i];
  }
  return out;
}

// The head a rewritten value is written under: the original one, unless it declares an
// encoding or a character set that the new UTF-8 value would not be in.
std::string HeadFor(const Block& b) {
  std::string upper = AsciiUpper(b.head);
  if (upper.find("ENCODING") == std::string::npos && upper.find("CHARSET") == std::string::npos) {
    return b.head;
  }
  std::string name = b.head.substr(0, b.head.find(';'));
  return name;
}

std::string Line(const std::string& head, const std::string& value) {
  return FoldLine(head + ":" + value);
}

bool IsPreferred(const Block& b) {
  std::string upper = AsciiUpper(b.head);
  return upper.find("PREF") != std::string::npos;
}

template <size_t N>
std::string Utf8(const store::Text<N>& field) {
  return FieldUtf8(field);
}

const MemoEmail* AddressIn(const std::vector<MemoEmail>& emails, std::string_view address) {
  for (const MemoEmail& e : emails) {
    if (e.address == address) return &e;
  }
  return nullptr;
}

// The card's EMAIL properties after the memo's addresses: `before` the addresses the card gave
// the record when it was read, `now` the record's. An EMAIL whose address the record no longer
// has is removed; one the memo never held (it had no room) stays; one whose label changed is
// rewritten; an address the card lacks is added. Every other EMAIL stays byte for byte.
void PatchEmails(const std::vector<MemoEmail>& before, const std::vector<MemoEmail>& now, int begin,
                 int end, std::vector<Block>* blocks, std::vector<std::string>* added) {
  const bool crlf = !blocks->empty() && blocks->front().raw.find("\r\n") != std::string::npos;
  auto line_of = [crlf](const MemoEmail& e) {
    std::string line;
    AppendEmail(e, &line);
    if (!crlf) line.erase(line.size() - 2, 1);  // the card's own line ends
    return line;
  };
  std::set<std::string> on_card;
  for (int i = begin + 1; i < end; ++i) {
    Block& b = (*blocks)[static_cast<size_t>(i)];
    if (b.name != "EMAIL") continue;
    std::string address(store::Trim(Unescape(b.value)));
    on_card.insert(address);
    const MemoEmail* was = AddressIn(before, address);
    const MemoEmail* is = AddressIn(now, address);
    if (is == nullptr) {
      if (was != nullptr) b.raw.clear();  // taken out of the memo
    } else if (was != nullptr && was->label != is->label && b.head.find('.') == std::string::npos) {
      b.raw = line_of(*is);  // a group's label lives in its X-ABLabel: left alone
    }
  }
  for (const MemoEmail& e : now) {
    if (!on_card.count(e.address)) added->push_back(line_of(e));
  }
}

}  // namespace

const char* FieldName(int field) {
  return field >= 0 && field < kFieldCount ? kFieldNames[field] : "?";
}

// Only the first contact in the text is read, which is also the card PatchCard changes. Without
// one, the result is returned before ok is set.
CardRecord ReadCard(const std::string& card) {
  CardRecord out;
  std::vector<Contact> contacts = ReadVcards(card);
  if (contacts.empty()) return out;
  ImportedRecord fitted = FitContact(contacts.front());
  out.ok = true;
  out.value.record = fitted.record;
  out.value.memo = fitted.memo;
  out.label = fitted.label;
  for (std::string& note : fitted.notes) {
    // What has no place in the record stays on the server's card: not worth a note.
    if (note.rfind("dropped ", 0) == 0 || note.find("; dropped") != std::string::npos) continue;
    out.notes.push_back(std::move(note));
  }
  return out;
}

std::string FieldText(const RecordValue& v, int field) {
  const store::AddressRecord& r = v.record;
  switch (field) {
    case kLname:
      return Utf8(r.LNAME);
    case kFname:
      return Utf8(r.FNAME);
    case kAddress:
      return Utf8(r.ADDRESS);
    case kPhone:
      return PictureToDisplay(store::View(r.PHONE));
    case kCityProv:
      return Utf8(r.CITY_PROV);
    case kPostal:
      return Utf8(r.POSTALCODE);
    case kBirth: {
      auto d = platform::DateOfDay(r.BIRTHDATE);
      if (r.BIRTHDATE == 0 || !d) return "";
      std::string text;
      AppendDate(*d, '-', &text);
      return text;
    }
    case kMisc:
      return Utf8(r.MISCELLANEOU);
    default: {
      std::string out;
      for (const std::string& line : MemoLinesUtf8(v.memo))
        out += (out.empty() ? "" : " / ") + line;
      return out;
    }
  }
}

// Each side is compared with its own baseline, the local record with base and the server's with
// last_card, because a card may not read back as the exact record it was written from. If ADDRESS
// differs between the two sides but neither differs from its baseline, it is left alone; with one
// shared baseline it would look like a change on every run.
Merged Merge(const RecordValue* base, const RecordValue* last_card, const RecordValue& local,
             const RecordValue& remote, Prefer prefer) {
  const RecordValue blank;
  // A missing baseline counts as a blank record, so a filled field is a change. With neither
  // baseline, a phone present only on the server is taken from there, and one filled differently
  // on both sides is a conflict.
  const RecordValue& b = base ? *base : blank;
  const RecordValue& lc = last_card ? *last_card : blank;
  Merged out;
  // Starting from the local value means that only fields won by the server need copying.
  out.value = local;
  for (int f = 0; f < kFieldCount; ++f) {
    std::string l = Raw(local, f), r = Raw(remote, f);
    bool here = l != Raw(b, f);
    bool there = r != Raw(lc, f);
    // Equal values need no writing on either side, even when both changed since the last run, so
    // the same edit made twice is no conflict.
    if (l == r || (!here && !there)) continue;
    bool take_remote;
    if (here && there) {
      take_remote = prefer == Prefer::kRemote;
      out.conflicts.push_back(std::string(FieldName(f)) + ": here \"" +
                              VisibleText(FieldText(local, f)) + "\", on the server \"" +
                              VisibleText(FieldText(remote, f)) + "\"; kept " +
                              (take_remote ? "the server's" : "this one"));
    } else {
      take_remote = there;
    }
    if (take_remote) {
      CopyField(remote, f, &out.value);
      out.to_local.push_back(f);
    } else {
      out.to_remote.push_back(f);
    }
  }
  return out;
}

namespace {

// A card being patched: its content lines, where the fields' properties are, and the lines to
// add before END:VCARD.
struct CardEdit {
  std::vector<Block> blocks;
  int begin = -1, n = -1, fn = -1, tel = -1, adr = -1, bday = -1, note = -1, misc = -1, end = -1;
  CardRecord before;  // the record the card gave when it was read
  bool v4 = false;
  bool crlf = false;
  std::vector<std::string> added;

  // Lines written anew end as the card's lines do (an XML answer may have turned CRLF into LF).
  std::string Ending(std::string line) const {
    if (crlf) return line;
    std::string out;
    for (size_t i = 0; i < line.size(); ++i) {
      if (line[i] == '\r' && i + 1 < line.size() && line[i + 1] == '\n') continue;
      out.push_back(line[i]);
    }
    return out;
  }
  // Sets block i to `line` ("" removes it), or adds the line when there is no such block.
  void Set(int i, const std::string& line) {
    if (i >= 0) {
      blocks[i].raw = Ending(line);
    } else if (!line.empty()) {
      added.push_back(Ending(line));
    }
  }
  // The head of block i for a rewritten value, or `name` for a new property.
  std::string HeadOr(int i, const char* name) const { return i >= 0 ? HeadFor(blocks[i]) : name; }
  std::string Text() const;
};

// Finds the blocks that hold the fields: the ones import reads them from. False when the card
// has no END:VCARD and cannot be patched.
bool Locate(const std::string& card, CardEdit* c) {
  c->blocks = SplitBlocks(card);
  c->crlf = card.find("\r\n") != std::string::npos;
  c->before = ReadCard(card);
  const CardRecord& before = c->before;
  const std::string phone =
      before.ok ? std::string(store::View(before.value.record.PHONE)) : std::string();
  int version = -1;
  int& begin = c->begin;
  for (int i = 0; i < static_cast<int>(c->blocks.size()); ++i) {
    const Block& b = c->blocks[i];
    if (b.name == "BEGIN" && begin < 0) begin = i;
    if (begin < 0) continue;
    if (b.name == "END" && AsciiUpper(b.value) == "VCARD") {
      c->end = i;
      break;
    }
    auto first = [&](const char* name, int* at) {
      if (b.name == name && *at < 0) *at = i;
    };
    first("N", &c->n);
    first("FN", &c->fn);
    first("BDAY", &c->bday);
    first("NOTE", &c->note);
    first("X-ROLLBOOK-MISC", &c->misc);
    if (b.name == "VERSION") version = i;
    if (b.name == "ADR" && (c->adr < 0 || (IsPreferred(b) && !IsPreferred(c->blocks[c->adr])))) {
      c->adr = i;
    }
    if (b.name == "TEL" && c->tel < 0 && !store::Trim(phone).empty()) {
      auto picture = PhoneToPicture(Unescape(b.value));
      if (picture && picture->text == phone) c->tel = i;
    }
  }
  c->v4 = version >= 0 && store::Trim(c->blocks[version].value) == "4.0";
  return c->end >= 0;
}

std::string CardEdit::Text() const {
  std::string out;
  for (int i = 0; i < static_cast<int>(blocks.size()); ++i) {
    if (i == end) {
      for (const std::string& line : added) out += line;
    }
    std::string raw = blocks[i].raw;
    // A last line without its line break gets one, so that nothing runs into END:VCARD.
    if (i + 1 == end && !raw.empty() && raw.back() != '\n' && raw.back() != '\r') {
      raw += crlf ? "\r\n" : "\n";
    }
    out += raw;
  }
  return out;
}

void PatchNames(const store::AddressRecord& r, bool last_too, bool first_too, CardEdit* c) {
  std::string last = Utf8(r.LNAME), first = Utf8(r.FNAME);
  std::vector<std::string> parts =
      c->n >= 0 ? SplitEscaped(c->blocks[c->n].value, ';') : std::vector<std::string>();
  parts.resize(std::max<size_t>(parts.size(), 5));
  if (last_too) parts[0] = EscapeText(last);
  if (first_too) {
    parts[1] = EscapeText(first);
    parts[2].clear();  // the additional names are part of FNAME
  }
  c->Set(c->n, Line(c->HeadOr(c->n, "N"), JoinValue(parts, ';')));
  c->Set(c->fn, Line(c->HeadOr(c->fn, "FN"), EscapeText(FullName(r))));
}

void PatchPhone(const store::AddressRecord& r, CardEdit* c) {
  std::string phone = PictureToDisplay(store::View(r.PHONE));
  c->Set(c->tel, phone.empty() ? "" : Line(c->HeadOr(c->tel, "TEL;TYPE=VOICE"), EscapeText(phone)));
}

void PatchAddress(const store::AddressRecord& r, const std::set<int>& fields, CardEdit* c) {
  std::vector<std::string> parts =
      c->adr >= 0 ? SplitEscaped(c->blocks[c->adr].value, ';') : std::vector<std::string>();
  parts.resize(std::max<size_t>(parts.size(), 7));
  if (fields.count(kAddress)) {
    parts[1].clear();  // the extended address is part of ADDRESS
    parts[2] = EscapeText(Utf8(r.ADDRESS));
  }
  if (fields.count(kCityProv)) {
    std::string city = Utf8(r.CITY_PROV);
    size_t comma = city.rfind(", ");
    if (!parts[4].empty() && comma != std::string::npos) {
      parts[3] = EscapeText(city.substr(0, comma));
      parts[4] = EscapeText(city.substr(comma + 2));
    } else {
      parts[3] = EscapeText(city);
      parts[4].clear();
    }
  }
  if (fields.count(kPostal)) parts[5] = EscapeText(Utf8(r.POSTALCODE));
  bool empty = true;
  for (const std::string& p : parts) empty = empty && p.empty();
  c->Set(c->adr, empty ? "" : Line(c->HeadOr(c->adr, "ADR"), JoinValue(parts, ';')));
}

void PatchBirth(const store::AddressRecord& r, CardEdit* c) {
  std::string text;
  if (auto d = platform::DateOfDay(r.BIRTHDATE); d && r.BIRTHDATE != 0) {
    AppendDate(*d, c->v4 ? 0 : '-', &text);
  }
  c->Set(c->bday, text.empty() ? "" : Line(c->HeadOr(c->bday, "BDAY"), text));
}

// The NOTE: the memo without the lines of the card's other properties (memo_lines.h); then the
// EMAIL properties after the memo's e-mail lines.
void PatchMemo(const std::string& card, const store::Memo& memo, CardEdit* c) {
  std::string text;
  for (const std::string& line : NoteLines(memo, PropertyLines(card))) {
    text += (text.empty() ? "" : "\n") + line;
  }
  c->Set(c->note, text.empty() ? "" : Line(c->HeadOr(c->note, "NOTE"), EscapeText(text)));
  PatchEmails(c->before.ok ? MemoEmails(c->before.value.memo) : std::vector<MemoEmail>(),
              MemoEmails(memo), c->begin, c->end, &c->blocks, &c->added);
}

void PatchMisc(const store::AddressRecord& r, CardEdit* c) {
  std::string text = Utf8(r.MISCELLANEOU);
  c->Set(c->misc,
         text.empty() ? "" : Line(c->HeadOr(c->misc, "X-ROLLBOOK-MISC"), EscapeText(text)));
}

}  // namespace

std::string PatchCard(const std::string& card, const RecordValue& value,
                      const std::vector<int>& fields, const std::string& uid) {
  if (card.empty()) {
    BookRecord r;
    r.record = value.record;
    r.memo = value.memo;
    return WriteVcard(r, uid, VcardVersion::k30);
  }
  CardEdit c;
  if (!Locate(card, &c)) return "";  // not a card that can be patched
  const std::set<int> want(fields.begin(), fields.end());
  const store::AddressRecord& r = value.record;
  if (want.count(kLname) || want.count(kFname)) {
    PatchNames(r, want.count(kLname) != 0, want.count(kFname) != 0, &c);
  }
  if (want.count(kPhone)) PatchPhone(r, &c);
  if (want.count(kAddress) || want.count(kCityProv) || want.count(kPostal)) {
    PatchAddress(r, want, &c);
  }
  if (want.count(kBirth)) PatchBirth(r, &c);
  if (want.count(kMemo)) PatchMemo(card, value.memo, &c);
  if (want.count(kMisc)) PatchMisc(r, &c);
  return c.Text();
}

bool SamePerson(const store::AddressRecord& before, const store::AddressRecord& now) {
  auto same = [](std::string_view a, std::string_view b) {
    return AsciiUpper(store::Trim(a)) == AsciiUpper(store::Trim(b));
  };
  if (same(store::View(before.LNAME), store::View(now.LNAME)) ||
      same(store::View(before.FNAME), store::View(now.FNAME))) {
    return true;
  }
  // Both names differ: a corrected name keeps most of what else was known of the person, a slot
  // reused by another person keeps little of it.
  int kept = 0, changed = 0;
  auto compare = [&](std::string_view a, std::string_view b) {
    if (store::Trim(a).empty()) return;
    (same(a, b) ? kept : changed) += 1;
  };
  compare(store::View(before.ADDRESS), store::View(now.ADDRESS));
  compare(PhoneDigits(store::View(before.PHONE)), PhoneDigits(store::View(now.PHONE)));
  compare(store::View(before.CITY_PROV), store::View(now.CITY_PROV));
  compare(store::View(before.POSTALCODE), store::View(now.POSTALCODE));
  compare(store::View(before.MISCELLANEOU), store::View(now.MISCELLANEOU));
  if (before.BIRTHDATE != 0) (before.BIRTHDATE == now.BIRTHDATE ? kept : changed) += 1;
  return kept >= 2 && kept > changed;
}

std::vector<std::string> PairingKeys(const store::AddressRecord& r) {
  std::string names = AsciiUpper(store::Trim(store::View(r.LNAME))) + "\x1f" +
                      AsciiUpper(store::Trim(store::View(r.FNAME)));
  if (names == "\x1f") return {};
  std::vector<std::string> keys;
  if (std::string digits = PhoneDigits(store::View(r.PHONE)); !digits.empty()) {
    keys.push_back(names + "\x1fT" + digits);
  }
  if (r.BIRTHDATE != 0)
    keys.push_back(names +
                   "\x1f"
                   "B" +
                   std::to_string(r.BIRTHDATE));
  if (keys.empty())
    keys.push_back(names +
                   "\x1f"
                   "N");  // names alone, on both sides
  return keys;
}

// Takes the first UID line, unfolded and trimmed but with its escapes kept, or "" when there is
// none.
std::string CardUid(const std::string& card) {
  for (const Block& b : SplitBlocks(card)) {
    if (b.name == "UID") return std::string(store::Trim(b.value));
  }
  return "";
}

std::string Label(const store::AddressRecord& r) {
  const std::string out = SortName(r);
  return VisibleText(out.empty() ? "(no name)" : out);
}

}  // namespace rollbook::tools::sync
