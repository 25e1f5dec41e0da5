/*
 * Fits one UTF-8 contact into a fixed-width code page 437 record and collects notes on what was
 * changed or left out. FitContact drives the work: it settles the name first, then fits the
 * fields, the phones, the memo and at last the e-mails, which get only the memo lines still free.
 * The helpers share no state but the notes list handed to them, so the notes stand in the order of
 * the steps. Values quoted in notes pass through ReportStart, which bounds their length.
 */
#include "tools/contacts/contact.h"

#include <cctype>
#include <utility>

#include "platform/day_number.h"
#include "tools/contacts/memo_email.h"
#include "tools/contacts/phone.h"
#include "tools/text/transliterate.h"

namespace rollbook::tools {
namespace {

using store::kMemoLines;
using store::kMemoLineWidth;

std::string Quoted(std::string_view text) { return QuotedForReport(text); }

// Parts are trimmed and blank ones skipped, so the separator stands only between two values:
// {"Toronto", " "} with ", " gives "Toronto".
std::string JoinNonEmpty(std::initializer_list<std::string_view> parts, std::string_view sep) {
  std::string out;
  for (std::string_view p : parts) {
    p = store::Trim(p);
    if (p.empty()) continue;
    if (!out.empty()) out += sep;
    out += p;
  }
  return out;
}

void NoteSubstitutions(std::string_view name, const std::vector<Substitution>& subs,
                       std::vector<std::string>* notes) {
  if (subs.empty()) return;
  std::string line = std::string(name) + ": ";
  for (size_t i = 0; i < subs.size(); ++i) {
    if (i > 0) line += ", ";
    line += Quoted(subs[i].from) + " written as " + Quoted(subs[i].to);
  }
  notes->push_back(line);
}

// Wraps one memo line (code page 437) at a blank before the 30th character.
void WrapLine(std::string_view line, std::vector<std::string>* out) {
  while (line.size() > static_cast<size_t>(kMemoLineWidth)) {
    // The search starts at index 30, the byte after a full line, so 30 characters followed by a
    // blank are kept whole.
    size_t cut = line.rfind(' ', kMemoLineWidth);
    // A cut at 0 would give an empty piece and no progress, so a line without a usable blank is
    // split after exactly 30 bytes.
    if (cut == std::string::npos || cut == 0) {
      out->emplace_back(line.substr(0, kMemoLineWidth));
      line.remove_prefix(kMemoLineWidth);
      continue;
    }
    out->emplace_back(line.substr(0, cut));
    // The blanks from the cut on go with the break, so the next piece starts with a word.
    size_t next = line.find_first_not_of(' ', cut);
    line.remove_prefix(next == std::string::npos ? line.size() : next);
  }
  // An empty line still adds one empty entry, which keeps a blank line of the note as a blank memo
  // line.
  out->emplace_back(line);
}

bool AllDigits(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

// REQUIRES: digits only, and few enough for an int. ParseBirthday checks with AllDigits first and
// passes at most four.
int ToInt(std::string_view s) {
  int v = 0;
  for (char c : s) v = v * 10 + (c - '0');
  return v;
}

// A day of 0 means no birthday. The order of the tests matters: an unreadable text can have year 0
// as well, so month 0 is asked first, or the note would blame a missing year. The range of years
// only picks the wording once DayNumber has refused the date.
void FitBirthday(const Birthday& b, int32_t* day, std::vector<std::string>* notes) {
  *day = 0;
  if (b.text.empty()) return;
  std::string given = "BIRTHDATE: birthday " + Quoted(b.text);
  if (b.month == 0) {
    notes->push_back(given + " cannot be read; left empty");
  } else if (b.year == 0) {
    notes->push_back(given + " has no year; left empty");
  } else if (auto n = platform::DayNumber(b.year, b.month, b.day)) {
    *day = *n;
  } else if (b.year < 1801 || b.year > 2099) {
    notes->push_back(given + " is outside the years 1801 to 2099; left empty");
  } else {
    notes->push_back(given + " is not a date; left empty");
  }
}

bool EqualsNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    // The casts are needed because std::tolower is undefined for negative values, which UTF-8
    // bytes are where char is signed.
    if (std::tolower(static_cast<unsigned char>(a[i])) !=
        std::tolower(static_cast<unsigned char>(b[i]))) {
      return false;
    }
  }
  return true;
}

// The words of `text`, split at any of `separators`.
std::vector<std::string> WordsOf(std::string_view text, std::string_view separators) {
  // The last entry is the word being built. A separator opens a new one only when that word has
  // text, so a run of separators gives no empty words and only the last entry can be empty at the
  // end.
  std::vector<std::string> words(1);
  for (char c : text) {
    if (separators.find(c) == std::string_view::npos) {
      words.back().push_back(c);
    } else if (!words.back().empty()) {
      words.emplace_back();
    }
  }
  if (words.back().empty()) words.pop_back();
  return words;
}

// Whether every word of a phone's or an address's label is one the record needs no place for.
bool IsPlainLabel(std::string_view label, std::initializer_list<std::string_view> plain) {
  // An empty label has no words and counts as plain; in "home work" the one unknown word "work" is
  // enough to refuse it.
  for (const std::string& word : WordsOf(label, " ,")) {
    bool known = false;
    for (std::string_view p : plain) known = known || EqualsNoCase(word, p);
    if (!known) return false;
  }
  return true;
}

// The name export gives a record without names: the formatted name that is not a name.
bool IsNamelessMark(const Contact& c, std::string_view name) {
  if (name == "(no name)") return true;
  std::string first_note;
  for (const std::string& line : c.note_lines) {
    if (!store::Trim(line).empty()) {
      first_note = std::string(store::Trim(line));
      break;
    }
  }
  // The city and region are joined just as FitContact joins them for CITY_PROV, so a name made
  // from that field matches. `name` must come trimmed, since only the other side is trimmed here.
  for (const std::string& v :
       {c.street, JoinNonEmpty({c.locality, c.region}, ", "), c.misc, first_note}) {
    if (!store::Trim(v).empty() && store::Trim(v) == name) return true;
  }
  return false;
}

// Joins the units from index `from` on; FitContact passes 1 when unit 0 has become the record's
// name.
std::string JoinUnits(const std::vector<std::string>& units, size_t from) {
  std::string out;
  for (size_t i = from; i < units.size(); ++i) {
    if (store::Trim(units[i]).empty()) continue;
    if (!out.empty()) out += "; ";
    out += units[i];
  }
  return out;
}

// Each address after the memo's last line in use, whole, while there is room.
void FitEmails(const std::vector<ContactEmail>& emails, store::Memo* memo,
               std::vector<std::string>* notes) {
  // The search runs from the memo's end, so blank lines between lines in use are not filled.
  int used = kMemoLines;
  while (used > 0 &&
         store::TrimRight(store::View(store::MemoLine(std::as_const(*memo), used))).empty()) {
    --used;
  }
  for (const ContactEmail& e : emails) {
    std::string address(store::Trim(e.address));
    if (address.empty()) continue;
    std::string given =
        "EMAIL" + (e.label.empty() ? "" : " (" + e.label + ")") + ": " + Quoted(address);
    std::vector<std::string> lines = EmailMemoLines(e.label, address);
    if (lines.empty()) {
      notes->push_back(given + " cannot be kept exactly in the memo; dropped");
      continue;
    }
    // An address goes in with all its lines or not at all: two lines with 6 of 7 used would make
    // 8. The loop goes on after a refusal, since a later address may need fewer lines.
    if (used + static_cast<int>(lines.size()) > kMemoLines) {
      notes->push_back(given + " has no room in the memo; dropped");
      continue;
    }
    for (const std::string& line : lines) {
      ++used;
      // The copy writes no padding. It relies on the lines past `used` being blank, as FitMemo
      // leaves them, and on each line being no longer than a memo line.
      line.copy(store::MemoLine(*memo, used).data(), line.size());
    }
  }
}

}  // namespace

// Counts characters by passing over UTF-8 continuation bytes, so the cut falls at the start of a
// character. With a null `characters` the scan stops at the cut; otherwise it runs to the end for
// the full count.
std::string_view ReportStart(std::string_view text, size_t* characters) {
  size_t count = 0;
  size_t end = text.size();
  for (size_t i = 0; i < text.size(); ++i) {
    if ((static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) continue;  // inside a character
    // `end` at the full size means that no cut is set yet. The test comes before the count, so the
    // 1001st character sets the cut, and a text of exactly 1000 stays whole.
    if (count == kQuotedCharacters && end == text.size()) {
      end = i;
      if (characters == nullptr) break;
    }
    ++count;
  }
  if (characters != nullptr) *characters = count;
  return text.substr(0, end);
}

std::string QuotedForReport(std::string_view text) {
  size_t whole = 0;
  std::string_view start = ReportStart(text, &whole);
  if (start.size() == text.size()) return "\"" + std::string(text) + "\"";
  return "\"" + std::string(start) + "...\" (" + std::to_string(whole) + " characters in all)";
}

std::string CutForReport(std::string_view text) {
  size_t whole = 0;
  std::string_view start = ReportStart(text, &whole);
  if (start.size() == text.size()) return std::string(text);
  return std::string(start) + "... (" + std::to_string(whole) + " characters in all)";
}

// The search is for substrings and minds case: "Ann" is found in "Annex" but not in "ann". A text
// without words gives true.
bool IsCopyOf(std::string_view text, const std::vector<std::string>& sources) {
  for (const std::string& word : WordsOf(text, " ,;\n\r\t")) {
    bool found = false;
    for (const std::string& s : sources) found = found || s.find(word) != std::string::npos;
    if (!found) return false;
  }
  return true;
}

// The last line is added after the loop, so the result has at least one entry, and a text that
// ends in a break ends in an empty line: "a\n" gives "a" and "".
std::vector<std::string> SplitLines(std::string_view text) {
  std::vector<std::string> lines;
  std::string line;
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '\r' || c == '\n') {
      lines.push_back(line);
      line.clear();
      if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
    } else {
      line.push_back(c);
    }
  }
  lines.push_back(line);
  return lines;
}

Birthday ParseBirthday(std::string_view text) {
  Birthday b;
  b.text = std::string(store::Trim(text));
  std::string_view s = b.text;
  s = s.substr(0, s.find('T'));
  std::string digits;
  bool year_less = s.substr(0, 2) == "--";
  if (year_less) s.remove_prefix(2);
  for (char c : s) {
    if (c != '-') digits.push_back(c);
  }
  // "--10-31" / "--1031": month and day; "1959-10-31" / "19591031": year, month and day.
  bool dashes_ok = year_less ? (s.size() == 4 || (s.size() == 5 && s[2] == '-'))
                             : (s.size() == 8 || (s.size() == 10 && s[4] == '-' && s[7] == '-'));
  if (!AllDigits(digits) || !dashes_ok) return b;
  if (year_less) {
    b.month = ToInt(digits.substr(0, 2));
    b.day = ToInt(digits.substr(2, 2));
  } else {
    b.year = ToInt(digits.substr(0, 4));
    b.month = ToInt(digits.substr(4, 2));
    b.day = ToInt(digits.substr(6, 2));
  }
  // Month 0 is the mark FitBirthday reads as unreadable; the year and day may keep their values.
  // Day 31 passes here for every month, and FitBirthday leaves it to DayNumber whether the date
  // exists.
  if (b.month < 1 || b.month > 12 || b.day < 1 || b.day > 31) b.month = 0;
  return b;
}

std::string FitText(std::string_view name, std::string_view utf8, size_t width,
                    std::vector<std::string>* notes) {
  // Of a value far longer than its field only the start is converted (a character becomes at
  // most a few), so that a huge one costs no more than its reading.
  std::string_view converted = utf8;
  if (const size_t enough = 8 * width + 256; utf8.size() > enough) {
    // Steps back from a continuation byte to the start of its character, so the prefix holds whole
    // characters. For a field of 30 the bound is 8 * 30 + 256 = 496 bytes.
    size_t end = enough;
    while (end > 0 && (static_cast<unsigned char>(utf8[end]) & 0xC0) == 0x80) --end;
    converted = utf8.substr(0, end);
  }
  Cp437Text text = ToCp437(converted);
  // A start of "Ann" and 600 blanks trims to 3 bytes and seems to fit. Without the second
  // conversion, text behind the blanks would be lost with no note of a cut.
  if (store::TrimRight(text.bytes).size() <= width && converted.size() < utf8.size()) {
    text = ToCp437(utf8);  // the start held little that the field keeps
  }
  NoteSubstitutions(name, text.substitutions, notes);
  std::string_view bytes = store::TrimRight(text.bytes);
  if (bytes.size() <= width) return std::string(bytes);
  // The cut is made on code page bytes, one to a character, so it splits none. The kept part is
  // turned back into UTF-8 for the note alone.
  std::string kept(bytes.substr(0, width));
  notes->push_back(std::string(name) + " cut to " + std::to_string(width) +
                   " characters: " + Quoted(FromCp437(kept)) + " (given " + Quoted(utf8) + ")");
  return kept;
}

store::Memo FitMemo(const std::vector<std::string>& lines, std::vector<std::string>* notes) {
  std::vector<std::string> wrapped;
  std::vector<Substitution> subs;
  for (const std::string& line : lines) {
    Cp437Text text = ToCp437(line);
    // Substitutions are gathered over all lines, each different one once, so the memo gets a
    // single note for them.
    for (auto& s : text.substitutions) {
      bool seen = false;
      for (const auto& t : subs) seen = seen || t == s;
      if (!seen) subs.push_back(s);
    }
    WrapLine(store::TrimRight(text.bytes), &wrapped);
  }
  NoteSubstitutions("COMMENTS", subs, notes);
  store::Memo memo;
  memo.fill(' ');
  // What is cut is quoted up to the report's bound; past it, only its length is counted.
  std::string dropped;
  size_t dropped_bytes = 0;
  for (size_t i = 0; i < wrapped.size(); ++i) {
    if (i < static_cast<size_t>(kMemoLines)) {
      // WrapLine gives pieces of at most 30 bytes, so each copy stays in its own line: the third
      // piece, i = 2, starts at byte 60. The blanks filled in above pad the rest.
      wrapped[i].copy(memo.data() + i * kMemoLineWidth, wrapped[i].size());
    } else if (!wrapped[i].empty()) {
      // The three are the " / " between pieces, so the count matches the whole joined text even
      // when not all of it is collected: pieces of 10 and 5 give 18.
      if (dropped_bytes > 0) dropped_bytes += 3;
      dropped_bytes += wrapped[i].size();
      // More than 4000 bytes of UTF-8 hold over 1000 characters, as a character takes at most 4,
      // so a quote's worth is at hand and later pieces are only counted.
      if (dropped.size() > 4 * kQuotedCharacters) continue;
      if (!dropped.empty()) dropped += " / ";
      dropped += FromCp437(wrapped[i]);
    }
  }
  if (!dropped.empty()) {
    // Each code page byte is one character.
    std::string quoted = Quoted(dropped);
    // Quoted would count just the collected text, so the total comes from `dropped_bytes`. The
    // closing quote is taken off to put the dots inside it.
    if (dropped_bytes > kQuotedCharacters) {
      quoted = Quoted(ReportStart(dropped, nullptr));
      quoted.pop_back();
      quoted += "...\" (" + std::to_string(dropped_bytes) + " characters in all)";
    }
    notes->push_back("COMMENTS cut to " + std::to_string(kMemoLines) + " lines of " +
                     std::to_string(kMemoLineWidth) + ": dropped " + quoted);
  }
  return memo;
}

std::string PhoneMemoLine(const ContactPhone& phone) {
  return "Tel" + (phone.label.empty() ? "" : " " + phone.label) + ": " + TelUriToText(phone.number);
}

ImportedRecord FitContact(const Contact& c) {
  ImportedRecord out;
  std::vector<std::string>& notes = out.notes;
  notes = c.reader_notes;
  if (c.group) {
    // The fitting goes on for a group, whose label and other notes are filled in too; callers must
    // look at `person` before adding the record.
    out.person = false;
    notes.push_back("a group (KIND:group), not a person: not added");
  }

  // A person by the family and given names; else one name, whole: the formatted name, else the
  // organisation's.
  std::string last = c.last_name, first = JoinNonEmpty({c.first_name, c.additional_names}, " ");
  bool organisation_named = false;
  if (store::Trim(last).empty() && store::Trim(first).empty()) {
    last = std::string(store::Trim(c.formatted_name));
    first.clear();
    if (IsNamelessMark(c, last)) last.clear();
    if (last.empty() && !c.organisations.empty() && !c.organisations[0].empty()) {
      last = std::string(store::Trim(c.organisations[0][0]));
    }
    // The test compares values, not where `last` came from: a formatted name equal to the
    // organisation's name counts too. That name is then kept in LNAME, so it must not be noted as
    // dropped.
    organisation_named = !c.organisations.empty() && !c.organisations[0].empty() && !last.empty() &&
                         store::Trim(c.organisations[0][0]) == last;
  }
  for (size_t i = 0; i < c.organisations.size(); ++i) {
    // For the units "Library" and "Archive" this gives "Archive" when the record is named after
    // the organisation, else "Library; Archive".
    std::string rest = JoinUnits(c.organisations[i], i == 0 && organisation_named ? 1 : 0);
    if (rest.empty()) continue;
    notes.push_back(
        std::string(i == 0 && organisation_named ? "dropped ORG units: " : "dropped ORG: ") + rest);
  }
  // The label is built from the names before they are cut to their fields, so the report can show
  // more than the record holds.
  out.label = CutForReport(JoinNonEmpty({last, first}, ", "));
  if (out.label.empty()) out.label = "(no name)";

  auto& r = out.record;
  store::Assign(r.LNAME, FitText("LNAME", last, r.LNAME.size(), &notes));
  store::Assign(r.FNAME, FitText("FNAME", first, r.FNAME.size(), &notes));
  store::Assign(r.ADDRESS,
                FitText("ADDRESS", JoinNonEmpty({c.street}, ", "), r.ADDRESS.size(), &notes));
  store::Assign(r.CITY_PROV, FitText("CITY_PROV", JoinNonEmpty({c.locality, c.region}, ", "),
                                     r.CITY_PROV.size(), &notes));
  store::Assign(r.POSTALCODE, FitText("POSTALCODE", c.postal_code, r.POSTALCODE.size(), &notes));
  if (!IsPlainLabel(c.address_label, {"home", "pref"})) {
    notes.push_back("ADDRESS: label " + Quoted(c.address_label) + " has no place; dropped");
  }
  store::Assign(r.MISCELLANEOU, FitText("MISCELLANEOU", c.misc, r.MISCELLANEOU.size(), &notes));
  FitBirthday(c.birthday, &r.BIRTHDATE, &notes);

  // Blank lines at the note's end would take memo lines away from the phones that follow.
  std::vector<std::string> memo_lines = c.note_lines;
  while (!memo_lines.empty() && store::Trim(memo_lines.back()).empty()) memo_lines.pop_back();
  // Set once a number has taken PHONE. That need not be the first number: those before it that do
  // not fit the picture go to the memo.
  bool stored = false;
  for (const ContactPhone& p : c.phones) {
    std::string number = TelUriToText(p.number);
    if (number.empty()) continue;
    std::string labelled = PhoneMemoLine(p);
    if (!stored) {
      if (auto picture = PhoneToPicture(number)) {
        store::Assign(r.PHONE, picture->text);
        stored = true;
        if (picture->dropped_country) {
          notes.push_back("PHONE: country code +1 of " + Quoted(number) + " dropped");
        }
        if (!IsPlainLabel(p.label, {"home", "voice", "main", "pref", "primary", "phone"})) {
          notes.push_back("PHONE: label " + Quoted(p.label) + " of " + Quoted(number) +
                          " has no place; dropped");
        }
        continue;
      }
      notes.push_back("PHONE: " + Quoted(number) + " does not fit (###)###-####; kept in the memo");
    } else {
      notes.push_back("PHONE: one number only; " + Quoted(number) + " kept in the memo");
    }
    memo_lines.push_back(labelled);
  }
  // The order decides what is lost when room is short. Phone lines stand behind the note, so a
  // note of 7 full lines pushes them out, and FitMemo notes the cut. FitEmails needs the finished
  // memo to find its free lines.
  out.memo = FitMemo(memo_lines, &notes);
  FitEmails(c.emails, &out.memo, &notes);
  for (const std::string& d : c.dropped) notes.push_back("dropped " + CutForReport(d));
  return out;
}

}  // namespace rollbook::tools
