// The import's accounting: for every property and parameter of every card, and every non-empty
// cell of every CSV row, the stored record and the notes together hold the value, in the field
// it came from. A value is stored in its own field (perhaps transliterated: a name in LNAME or
// FNAME, an address in ADDRESS, CITY_PROV or POSTALCODE, a note in the memo), cut (the note
// gives it whole) or dropped (the note gives it whole). A phone number is in PHONE only as the
// same North American number, else its digits are in a memo line or note that names a phone
// ("Tel work: ..."). Checked word by word over every fixture and over random cards and rows;
// the cards are read here by a reader of the test's own, not the importer's.
//
// ROLLBOOK_ACCOUNTING_CASES=N runs N random cards and rows instead of 400.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <iostream>
#include <random>
#include <string>
#include <vector>

#include "platform/day_number.h"
#include "tests/tools/contact_fixtures.h"
#include "tools/contacts/contact.h"
#include "tools/contacts/csv.h"
#include "tools/contacts/phone.h"
#include "tools/contacts/testing/whole_text.h"
#include "tools/contacts/vcard.h"
#include "tools/text/transliterate.h"
#include "tools/text/utf8.h"

namespace rollbook::tools {
namespace {

// The cast to unsigned char is needed because std::tolower is undefined for negative values, which
// the bytes of UTF-8 letters have where char is signed.
std::string Lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// Both sides of a search go through this, so a value still matches when the importer has padded
// it, wrapped it or joined its lines differently.
std::string WithoutBlanks(std::string_view s) {
  std::string out;
  for (char c : s) {
    if (c != ' ' && c != '\t' && c != '\r' && c != '\n') out.push_back(c);
  }
  return out;
}

// Splits at blanks, commas, semicolons and line breaks. The last element is the word being built,
// and a new one is begun only when it is not empty, so runs of separators give no empty words:
// "Smith, John;" gives "Smith" and "John", and an empty text gives no words.
std::vector<std::string> Words(std::string_view text) {
  std::vector<std::string> words(1);
  for (char c : text) {
    if (c == ' ' || c == ',' || c == ';' || c == '\n' || c == '\r' || c == '\t') {
      if (!words.back().empty()) words.emplace_back();
    } else {
      words.back().push_back(c);
    }
  }
  if (words.back().empty()) words.pop_back();
  return words;
}

// Where a value may be stored: the record's fields it belongs in. Any value may be in a note.
enum class Place { kName, kAddress, kMemo, kMisc, kNotesOnly, kAnyField };

// A number as its writer meant it: the digits of the North American number it is, or "" when it
// is none ("+47 912 34 567", "0711 555 123", "555-1234" has no area code: "-" plus its seven).
std::string NorthAmerican(std::string_view given) {
  std::string text(store::Trim(given));
  std::string digits = PhoneDigits(text);
  bool picture = text.size() == 13 && text[0] == '(' && text[4] == ')' && text[8] == '-';
  if (picture) return text.substr(1, 3) == "   " ? "-" + digits : digits;  // the record's own
  if (text[0] == '+' && digits[0] != '1') return "";
  if (digits.size() == 11 && digits[0] == '1') digits.erase(0, 1);
  if (digits.size() == 7 && text[0] != '+') return "-" + digits;
  if (digits.size() != 10 || digits[0] < '2' || digits[3] < '2') return "";
  return digits;
}

// What an import left: the record's text field by field, its phone, its birth date, the memo's
// lines that carry a phone ("Tel label: number"), and the notes.
struct Evidence {
  std::string name, address, misc, memo;  // UTF-8, without blanks
  std::string phone;                      // the stored 13 characters
  std::string tel_lines;                  // the memo's and the notes' "Tel" lines, '|' between
  std::string notes;                      // without blanks
  int32_t birthdate = 0;

  explicit Evidence(const ImportedRecord& r) {
    const store::AddressRecord& a = r.record;
    auto text = [](std::string_view f) { return WithoutBlanks(FromCp437(f)); };
    name = text(store::View(a.LNAME)) + "|" + text(store::View(a.FNAME));
    address = text(store::View(a.ADDRESS)) + "|" + text(store::View(a.CITY_PROV)) + "|" +
              text(store::View(a.POSTALCODE));
    misc = text(store::View(a.MISCELLANEOU));
    memo = text(std::string_view(r.memo.data(), r.memo.size()));
    phone = std::string(store::View(a.PHONE));
    // The lines cut from the memo continue it.
    std::string memo_and_cut = memo;
    for (const std::string& n : r.notes) {
      notes += WithoutBlanks(n) + "|";
      if (n.starts_with("COMMENTS cut to")) memo_and_cut += WithoutBlanks(n.substr(n.find('"')));
    }
    // A memo line that names a phone starts with "Tel"; a long one wraps onto the next lines.
    for (const std::string& where : {memo_and_cut, notes}) {
      for (size_t at = where.find("Tel"); at != std::string::npos;) {
        size_t next = where.find("Tel", at + 3);
        tel_lines += PhoneDigits(where.substr(at, next - at)) + "|";
        at = next;
      }
    }
    birthdate = a.BIRTHDATE;
  }

  std::string Stored(Place place) const {
    switch (place) {
      case Place::kName:
        return name;
      case Place::kAddress:
        return address;
      case Place::kMemo:
        return memo;
      case Place::kMisc:
        return misc;
      case Place::kNotesOnly:
        return "";
      case Place::kAnyField:
        break;
    }
    return name + address + misc + memo;
  }

  // A word is held when it is stored in its place (as code page 437 writes it) or in a note.
  bool Holds(const std::string& word, Place place) const {
    std::string written = FromCp437(ToCp437(word).bytes);
    std::string stored = Stored(place);
    // A cut memo's note gives what was cut as code page 437 writes it; the substitutions
    // have notes of their own.
    return (!stored.empty() && stored.find(WithoutBlanks(written)) != std::string::npos) ||
           notes.find(WithoutBlanks(word)) != std::string::npos ||
           notes.find(WithoutBlanks(written)) != std::string::npos;
  }
  bool HoldsAll(std::string_view text, Place place) const {
    for (const std::string& w : Words(text)) {
      if (!Holds(w, place)) return false;
    }
    return true;
  }
  // A number is held when PHONE holds the same number (the given one is the North American
  // number PHONE shows, a country code 1 dropped with a note), or a memo line or a note that
  // names a phone ("Tel work: ...") holds its digits.
  bool HoldsNumber(std::string_view number) const {
    std::string digits = PhoneDigits(number);
    if (digits.empty()) return HoldsAll(number, Place::kMemo);
    std::string stored = NorthAmerican(phone);
    if (!stored.empty() && NorthAmerican(number) == stored) {
      bool country = digits.size() == 11 && store::Trim(number)[0] != '(';
      if (!country || notes.find("countrycode+1") != std::string::npos) return true;
    }
    return tel_lines.find(digits) != std::string::npos;
  }
  // A label (TYPE, X-ABLabel, a CSV type cell) is held when its words are in the memo or a note,
  // or say no more than "a phone", "an e-mail address", "home" or "preferred".
  bool HoldsLabel(std::string_view label) const {
    if (label.size() > 8 && label.substr(0, 4) == "_$!<") label = label.substr(4, label.size() - 8);
    for (const std::string& w : Words(label)) {
      std::string l = Lower(w);
      if (l == "home" || l == "voice" || l == "pref" || l == "main" || l == "primary" ||
          l == "phone" || l == "internet" || l == "misc" || l == "*" || l == ":::" ||
          Holds(w, Place::kMemo) || Holds(l, Place::kMemo)) {
        continue;
      }
      return false;
    }
    return true;
  }
};

// ---- The test's own card reader -----------------------------------------------------------

struct Line {
  std::string name;  // upper case, without its group
  // A list and not a map, since a property may repeat a parameter, such as TYPE, and each
  // occurrence is checked.
  std::vector<std::pair<std::string, std::string>> params;
  std::string value;  // decoded, with its escapes
};

std::string Upper(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return out;
}

// Undoes the backslash escapes of a card: \n and \N become a line break, and any other escaped
// character stands for itself. A lone backslash at the very end is kept.
std::string Unescaped(std::string_view v) {
  std::string out;
  for (size_t i = 0; i < v.size(); ++i) {
    if (v[i] == '\\' && i + 1 < v.size()) {
      char c = v[++i];
      out.push_back(c == 'n' || c == 'N' ? '\n' : c);
    } else {
      out.push_back(v[i]);
    }
  }
  return out;
}

// Works in three passes: join the folded lines, split each at its first unquoted colon into head
// and value, then decode the value. Escapes are left in, because Unaccounted removes them.
std::vector<Line> ReadLines(std::string_view text) {
  // Unfold: CRLF or LF followed by a blank; a quoted-printable soft break "=" CRLF.
  std::string unfolded;
  for (size_t i = 0; i < text.size(); ++i) {
    // Dropping the CR first leaves LF as the sole line end, so the fold test below serves both
    // kinds of file.
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
    if (text[i] == '\n' && i + 1 < text.size() && (text[i + 1] == ' ' || text[i + 1] == '\t')) {
      ++i;
      continue;
    }
    if (text[i] == '=' && i + 1 < text.size() && (text[i + 1] == '\r' || text[i + 1] == '\n')) {
      // Skips the rest of the line break: two characters for CR LF, one for LF. The loop's own
      // increment then moves on to the continued text.
      i += text[i + 1] == '\r' ? 2 : 1;
      continue;
    }
    unfolded.push_back(text[i]);
  }
  std::vector<Line> lines;
  size_t start = 0;
  while (start < unfolded.size()) {
    size_t end = unfolded.find('\n', start);
    if (end == std::string::npos) end = unfolded.size();
    std::string raw = unfolded.substr(start, end - start);
    start = end + 1;
    bool quoted = false;
    size_t colon = std::string::npos;
    for (size_t i = 0; i < raw.size() && colon == std::string::npos; ++i) {
      if (raw[i] == '"') quoted = !quoted;
      // A colon within quotes belongs to a parameter value. The search stops at the first one
      // outside them, and a line without any is passed over.
      if (raw[i] == ':' && !quoted) colon = i;
    }
    if (colon == std::string::npos) continue;
    Line line;
    line.value = raw.substr(colon + 1);
    std::vector<std::string> head(1);
    quoted = false;
    for (char c : raw.substr(0, colon)) {
      if (c == '"') quoted = !quoted;
      // Splits the head at semicolons outside quotes and drops the quotes themselves:
      // TEL;TYPE="work,voice" gives "TEL" and "TYPE=work,voice".
      if (c == ';' && !quoted) {
        head.emplace_back();
      } else if (c != '"') {
        head.back().push_back(c);
      }
    }
    // Removes a group prefix: in "item1.TEL" the dot is at 5, so the name starts at 6 and is
    // "TEL". Without a dot it starts at 0.
    line.name =
        Upper(head[0].substr(head[0].find('.') == std::string::npos ? 0 : head[0].find('.') + 1));
    bool qp = false;
    std::string charset;
    for (size_t i = 1; i < head.size(); ++i) {
      size_t eq = head[i].find('=');
      // A parameter without "=", as in TEL;HOME, is taken as a TYPE. The encoding check below
      // looks at the value alone, so QUOTED-PRINTABLE is recognised with or without its ENCODING
      // name.
      std::string pname = eq == std::string::npos ? "TYPE" : Upper(head[i].substr(0, eq));
      std::string pvalue = eq == std::string::npos ? head[i] : head[i].substr(eq + 1);
      if (Upper(pvalue) == "QUOTED-PRINTABLE") qp = true;
      if (pname == "CHARSET") charset = Upper(pvalue);
      line.params.emplace_back(pname, pvalue);
    }
    if (qp) {
      std::string decoded;
      for (size_t i = 0; i < line.value.size(); ++i) {
        if (line.value[i] == '=' && i + 2 < line.value.size()) {
          // Each "=" and its two hex digits become one byte: "=C3=A9" gives the two bytes of an
          // accented e in UTF-8. An "=" with fewer than two characters after it is copied as it
          // stands.
          decoded.push_back(static_cast<char>(std::stoi(line.value.substr(i + 1, 2), nullptr, 16)));
          i += 2;
        } else {
          decoded.push_back(line.value[i]);
        }
      }
      line.value = decoded;
    }
    // This has to follow the quoted-printable step, since the real bytes appear only then. Bytes
    // that are not valid UTF-8 are read as ISO-8859-1 when the card says so, and otherwise as
    // Windows-1252.
    if (!IsValidUtf8(line.value)) {
      line.value =
          charset == "ISO-8859-1" ? Latin1ToUtf8(line.value) : Windows1252ToUtf8(line.value);
    }
    lines.push_back(std::move(line));
  }
  return lines;
}

// Why one value of a card is not accounted for, or "" when it is.
std::string Unaccounted(const Line& line, const Evidence& e) {
  static const char* kCard[] = {"BEGIN", "END",     "VERSION",   "PRODID", "UID",
                                "REV",   "KIND",    "PROFILE",   "SOURCE", "NAME",
                                "CLASS", "X-ABUID", "X-ABSHOWAS"};
  for (const char* n : kCard) {
    if (line.name == n) return "";
  }
  std::string what = line.name + ":" + line.value;
  std::string value = Unescaped(line.value);
  bool typed = line.name == "TEL" || line.name == "EMAIL" || line.name == "ADR";
  for (const auto& [name, pvalue] : line.params) {
    if (name == "ENCODING" || name == "CHARSET" || name == "VALUE") continue;
    if (typed && name == "PREF") continue;
    if (name == "TYPE" ? !e.HoldsLabel(pvalue) : !e.HoldsAll(pvalue, Place::kNotesOnly)) {
      return "parameter " + name + "=" + pvalue + " of " + what;
    }
  }
  if (line.name == "X-ABLABEL") return e.HoldsLabel(value) ? "" : what;
  if (line.name == "TEL") return e.HoldsNumber(TelUriToText(value)) ? "" : what;
  if (line.name == "BDAY") {
    Birthday b = ParseBirthday(value);
    auto date = platform::DateOfDay(e.birthdate);
    if (e.birthdate != 0 && date && date->year == b.year && date->month == b.month &&
        date->day == b.day) {
      return "";
    }
    return e.HoldsAll(value, Place::kNotesOnly) ? "" : what;
  }
  if (line.name == "FN" && value == "(no name)") return "";
  // A formatted name that only repeats the street or the note is not a name (contact.h).
  const bool nameless = e.name == "|";
  const Place place = line.name == "N" || line.name == "ORG" ? Place::kName
                      : line.name == "FN"  ? (nameless ? Place::kAnyField : Place::kName)
                      : line.name == "ADR" ? Place::kAddress
                      : line.name == "NOTE" || line.name == "EMAIL" ? Place::kMemo
                      : line.name == "X-ROLLBOOK-MISC"              ? Place::kMisc
                                                                    : Place::kNotesOnly;
  return e.HoldsAll(value, place) ? "" : what;
}

// The field a CSV column's cell may be stored in, by the column's name.
Place CsvPlace(const std::string& h) {
  auto has = [&h](const char* part) { return h.find(part) != std::string::npos; };
  if ((has("e-mail") && !has("type") && !has("label") && !has("display")) || h == "primary email" ||
      h == "secondary email") {
    return Place::kMemo;  // the memo's "Email" lines
  }
  if (has("mail") || has("nickname") || has("title") || has("website")) return Place::kNotesOnly;
  if (has("name") || h == "company" || h == "file as" || h == "organization") return Place::kName;
  if (has("address") || has("street") || has("city") || has("state") || has("region") ||
      has("postal") || has("zipcode")) {
    return Place::kAddress;
  }
  if (h == "notes") return Place::kMemo;
  if (h.starts_with("custom field")) return Place::kMisc;
  return Place::kNotesOnly;
}

std::vector<std::string> CardFaults(std::string_view text) {
  std::vector<std::string> faults;
  std::vector<Contact> contacts = ReadVcards(text);
  std::vector<std::vector<Line>> cards;
  for (Line& line : ReadLines(text)) {
    if (line.name == "BEGIN" && Upper(line.value) == "VCARD") cards.emplace_back();
    if (!cards.empty()) cards.back().push_back(std::move(line));
  }
  if (cards.size() != contacts.size()) {
    return {std::to_string(cards.size()) + " cards, " + std::to_string(contacts.size()) + " read"};
  }
  for (size_t i = 0; i < cards.size(); ++i) {
    Evidence e(FitContact(contacts[i]));
    for (const Line& line : cards[i]) {
      if (std::string f = Unaccounted(line, e); !f.empty()) {
        faults.push_back(f);
        if (std::getenv("ROLLBOOK_ACCOUNTING_DEBUG")) {
          std::cerr << "stored: " << e.Stored(Place::kAnyField) << "\nphone: " << e.phone
                    << "\nnotes: " << e.notes << "\n";
        }
      }
    }
  }
  return faults;
}

std::vector<std::string> CsvFaults(std::string_view text) {
  std::vector<std::string> faults;
  CsvContacts csv = ReadCsvContacts(text);
  auto rows = ParseCsv(text);
  if (rows.empty() || csv.contacts.size() + 1 != rows.size()) return {"rows and contacts differ"};
  const std::vector<std::string>& header = rows[0];
  for (size_t i = 1; i < rows.size(); ++i) {
    Evidence e(FitContact(csv.contacts[i - 1]));
    for (size_t k = 0; k < rows[i].size(); ++k) {
      std::string cell(store::Trim(rows[i][k]));
      std::string h = k < header.size() ? Lower(header[k]) : "";  // beyond: in a note
      if (cell.empty() || cell == "0/0/00") continue;
      bool held = false;
      if (h.find("phone") != std::string::npos && !h.ends_with(" - type") &&
          !h.ends_with(" - label")) {
        held = true;
        for (const std::string& v : Words(cell)) held = held && (v == ":::" || e.HoldsNumber(v));
        // A number written with blanks is one value: test it whole when its parts are not held.
        if (!held) {
          held = true;
          size_t start = 0;
          while (true) {
            size_t sep = cell.find(" ::: ", start);
            held = held && e.HoldsNumber(cell.substr(start, sep - start));
            if (sep == std::string::npos) break;
            start = sep + 5;
          }
        }
      } else if (h.ends_with(" - type") || h.ends_with(" - label")) {
        held = e.HoldsLabel(cell);
      } else if (h.find("birth") != std::string::npos) {
        held = e.birthdate != 0 || e.HoldsAll(cell, Place::kNotesOnly);
      } else {
        held = true;
        for (const std::string& w : Words(cell)) {
          held = held && (w == ":::" || e.Holds(w, CsvPlace(h)));
        }
      }
      if (!held)
        faults.push_back("row " + std::to_string(i) + " cell " + std::to_string(k + 1) + ": " +
                         cell);
    }
  }
  return faults;
}

TEST(Accounting, EveryFixtureIsAccountedFor) {
  for (const char* card : fixtures::kVcardFixtures) {
    EXPECT_THAT(CardFaults(card), ::testing::IsEmpty()) << card;
  }
  for (const char* csv : fixtures::kCsvFixtures) {
    EXPECT_THAT(CsvFaults(csv), ::testing::IsEmpty()) << csv;
  }
}

// ---- Random cards and rows ----------------------------------------------------------------

class Generator {
 public:
  // The seed fixes the whole sequence of choices, so a failing card or row can be made again from
  // the seed in the failure message.
  explicit Generator(uint32_t seed) : rng_(seed) {}

  // A number from 0 to n - 1; n must be at least 1.
  int Below(int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng_); }
  bool Chance(int percent) { return Below(100) < percent; }

  // A word of its own, so that finding it proves it was carried: letters, now and then an
  // accented one or one the code page lacks.
  std::string Word() {
    static const char* kExtra[] = {"\xC3\xA9",     "\xC3\xBC", "\xC5\x82",
                                   "\xE2\x80\x99", "\xC3\x9F", "\xE2\x82\xAC"};
    std::string w;
    int n = 5 + Below(6);
    for (int i = 0; i < n; ++i) {
      if (i > 0 && Chance(8)) {
        w += kExtra[Below(6)];
      } else {
        w.push_back(static_cast<char>((i == 0 ? 'A' : 'a') + Below(26)));
      }
    }
    return w;
  }
  std::string Words(int max) {
    std::string out;
    for (int i = 0, n = 1 + Below(max); i < n; ++i) out += (i ? " " : "") + Word();
    return out;
  }
  // Text escaped for a card, now and then with an escaped comma, semicolon or line break.
  std::string Text(int max) {
    std::string out;
    for (int i = 0, n = 1 + Below(max); i < n; ++i) {
      if (i > 0) out += Chance(10) ? "\\, " : Chance(5) ? "\\; " : Chance(8) ? "\\n" : " ";
      out += Word();
    }
    return out;
  }
  std::string Digits(int n) {
    std::string d;
    for (int i = 0; i < n; ++i) d.push_back(static_cast<char>('0' + Below(10)));
    return d;
  }
  std::string Number() {
    switch (Below(7)) {
      case 0:
        return "(" + Digits(3) + ") " + Digits(3) + "-" + Digits(4);
      case 1:
        return "+1 " + Digits(3) + " " + Digits(3) + " " + Digits(4);
      case 2:
        return "tel:+1-" + Digits(3) + "-" + Digits(3) + "-" + Digits(4) + ";ext=" + Digits(3);
      case 3:
        return "+44 20 " + Digits(4) + " " + Digits(4);
      case 4:
        return Digits(3) + "-" + Digits(4);
      case 5:
        // Ten digits of another country: they must not become a North American number.
        return Chance(50) ? "+47 " + Digits(3) + " " + Digits(2) + " " + Digits(3)
                          : "0" + Digits(3) + " " + Digits(3) + " " + Digits(3);
      default:
        return "tel:+33-" + Digits(2) + "-" + Digits(2) + "-" + Digits(2) + "-" + Digits(2);
    }
  }
  std::string Param() {
    switch (Below(5)) {
      case 0:
        return ";TYPE=" + Lower(Word());
      case 1:
        return ";TYPE=work,voice";
      case 2:
        return ";PREF=" + std::to_string(1 + Below(3));
      case 3:
        return ";LANGUAGE=" + Lower(Word());
      default:
        return ";X-" + Upper(Word().substr(0, 4)) + "=" + Lower(Word());
    }
  }
  std::string Params() { return Chance(50) ? "" : Param() + (Chance(30) ? Param() : ""); }

  std::string Card() {
    std::string card = "BEGIN:VCARD\r\n";
    card += Chance(50) ? "VERSION:4.0\r\n" : "VERSION:3.0\r\n";
    card += "UID:urn:uuid:" + Digits(8) + "\r\n";
    if (Chance(80)) {
      card += "N" + Params() + ":" + (Chance(85) ? Text(2) : "") + ";" +
              (Chance(80) ? Text(2) : "") + ";" + (Chance(30) ? Word() : "") + ";" +
              (Chance(20) ? Word() : "") + ";" + (Chance(20) ? Word() + "\\," + Word() : "") +
              "\r\n";
    }
    if (Chance(30)) card += "KIND:org\r\n";
    if (Chance(80)) card += "FN" + Params() + ":" + Text(3) + "\r\n";
    for (int i = 0, n = Below(3); i < n; ++i) {
      card += "ORG" + Params() + ":" + Text(2) + (Chance(50) ? ";" + Text(2) : "") + "\r\n";
    }
    for (int i = 0, n = Below(4); i < n; ++i) {
      std::string adr;
      // An address has seven parts. The separators are written even for empty parts, so each part
      // keeps its position.
      for (int k = 0; k < 7; ++k) adr += (k ? ";" : "") + (Chance(55) ? Text(3) : "");
      card += "ADR" + Params() + ":" + adr + "\r\n";
    }
    for (int i = 0, n = Below(5); i < n; ++i) {
      std::string value = Number();
      card += "TEL" + Params() + (value.rfind("tel:", 0) == 0 ? ";VALUE=uri" : "") + ":" + value +
              "\r\n";
    }
    if (Chance(40)) {
      // The shared group "item1" ties the label to its number. The random word is none of those
      // HoldsLabel forgives, so the label must turn up in the memo or a note.
      card += "item1.TEL:" + Number() + "\r\nitem1.X-ABLabel:_$!<" + Word() + ">!$_\r\n";
    }
    if (Chance(20)) {
      card += "item2.EMAIL:" + Word() + "@example.com\r\nitem2.X-ABLabel:" + Word() + "\r\n";
    }
    if (Chance(50)) {
      // Four kinds of birthday: a full date, one without a year, a word that is no date, and a
      // very early date. All four are built before one is picked.
      const std::string kinds[] = {
          Digits(4) + "-" + std::to_string(10 + Below(3)) + "-1" + std::to_string(Below(10)),
          "--0" + std::to_string(1 + Below(9)) + "1" + std::to_string(Below(10)), Word(),
          "1700-01-01"};
      card += "BDAY" + Params() + ":" + kinds[Below(4)] + "\r\n";
    }
    for (int i = 0, n = Below(3); i < n; ++i) card += "NOTE" + Params() + ":" + Text(14) + "\r\n";
    if (Chance(30)) card += "X-ROLLBOOK-MISC:" + Text(4) + "\r\n";
    static const char* kOther[] = {"EMAIL",      "URL",     "NICKNAME", "TITLE", "ROLE",
                                   "CATEGORIES", "X-SKYPE", "GEO",      "LABEL"};
    for (int i = 0, n = Below(5); i < n; ++i) {
      card += std::string(kOther[Below(9)]) + Params() + ":" + Text(3) + "\r\n";
    }
    card += "END:VCARD\r\n";
    return card;
  }

  std::string CsvCell() {
    switch (Below(4)) {
      case 0:
        return "";
      case 1:
        return Words(3);
      case 2:
        return Word() + " ::: " + Word();
      default:
        return "\"" + Words(2) + "\n" + Words(2) + "\"";
    }
  }
  std::string Csv() {
    static const char* kHeaders[] = {
        "Name,Given Name,Additional Name,Family Name,Nickname,Birthday,Notes,Group Membership,"
        "Labels,File As,E-mail 1 - Type,E-mail 1 - Value,Phone 1 - Type,Phone 1 - Value,"
        "Phone 2 - Type,Phone 2 - Value,Address 1 - Type,Address 1 - Formatted,"
        "Address 1 - Street,Address 1 - City,Address 1 - PO Box,Address 1 - Region,"
        "Address 1 - Postal Code,Address 1 - Country,Address 2 - Type,Address 2 - Street,"
        "Address 2 - City,Organization 1 - Name,Organization 1 - Title,Custom Field 1 - Type,"
        "Custom Field 1 - Value,Website 1 - Value",
        "Title,First Name,Middle Name,Last Name,Suffix,Company,Department,Business Street,"
        "Business City,Business State,Home Street,Home Street 2,Home City,Home State,"
        "Home Postal Code,Home Country/Region,Business Phone,Home Phone,Mobile Phone,Birthday,"
        "E-mail Address,Categories,Notes",
        "First Name,Last Name,Display Name,Nickname,Primary Email,Work Phone,Home Phone,"
        "Mobile Number,Home Address,Home Address 2,Home City,Home State,Home ZipCode,"
        "Home Country,Work Address,Work City,Birth Year,Birth Month,Birth Day,Organization,"
        "Notes"};
    int layout = Below(3);
    std::string header = kHeaders[layout];
    size_t columns = 1 + std::count(header.begin(), header.end(), ',');
    std::string csv = header + "\r\n";
    for (int row = 0, rows = 1 + Below(3); row < rows; ++row) {
      std::string line;
      size_t k = 0;
      size_t start = 0;
      while (k < columns) {
        size_t end = header.find(',', start);
        std::string name = header.substr(start, end - start);
        start = end + 1;
        std::string cell;
        std::string lower = Lower(name);
        if (lower.find("phone") != std::string::npos && lower.find("type") == std::string::npos) {
          cell = Chance(60) ? Number() : "";
          if (layout == 0 && Chance(30) && !cell.empty()) cell += " ::: " + Number();
          if (cell.rfind("tel:", 0) == 0) cell.clear();  // CSV files hold numbers, not URIs
          if (cell.find(',') != std::string::npos) cell = "\"" + cell + "\"";
        } else if (lower.find("birth") != std::string::npos) {
          cell = Chance(50) ? (lower == "birthday" ? "1959-10-31" : std::to_string(1 + Below(12)))
                            : "";
        } else {
          cell = CsvCell();
          if (layout != 0 && cell.find(":::") != std::string::npos) cell = Words(2);
        }
        line += (k ? "," : "") + cell;
        ++k;
      }
      if (line.find_first_not_of(",") == std::string::npos) line = "Someone";
      if (Chance(15))
        line += "," + Words(2) + (Chance(50) ? ",," + Word() : "");  // past the header
      csv += line + "\r\n";
    }
    return csv;
  }

 private:
  std::mt19937 rng_;
};

// An unset, non-numeric, zero or negative setting falls back to 400.
int Cases() {
  const char* n = std::getenv("ROLLBOOK_ACCOUNTING_CASES");
  return n != nullptr && std::atoi(n) > 0 ? std::atoi(n) : 400;
}

TEST(Accounting, RandomCardsAreAccountedFor) {
  for (int seed = 1; seed <= Cases(); ++seed) {
    Generator g(static_cast<uint32_t>(seed));
    std::string card = g.Card();
    auto faults = CardFaults(card);
    // ASSERT stops at the first failing seed and prints it with the card, enough to repeat the
    // case.
    ASSERT_THAT(faults, ::testing::IsEmpty()) << "seed " << seed << "\n" << card;
  }
}

TEST(Accounting, RandomCsvRowsAreAccountedFor) {
  for (int seed = 1; seed <= Cases(); ++seed) {
    Generator g(static_cast<uint32_t>(seed));
    std::string csv = g.Csv();
    auto faults = CsvFaults(csv);
    ASSERT_THAT(faults, ::testing::IsEmpty()) << "seed " << seed << "\n" << csv;
  }
}

}  // namespace
}  // namespace rollbook::tools
