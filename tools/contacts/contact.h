// A contact as vCard and CSV files hold it (UTF-8, as many phones as it has, a birthday with or
// without a year), and its fitting into one address record with the notes of what did not fit.
//
// Fitting a contact into a record:
//   LNAME, FNAME      the family and given names (additional names follow the given name); a
//                     contact with neither is an organisation's or a single name's card: its
//                     formatted name, else its organisation's name, goes whole to LNAME (cut and
//                     noted when long). A formatted name that only repeats the street, the city,
//                     the free line or the note's first line (the way export names a record
//                     without names) is not a name.
//   ADDRESS           the street (extended address first, joined by ", ")
//   CITY_PROV         the locality, ", " and the region
//   POSTALCODE        the postal code
//   PHONE             the first number that fits the picture (phone.h); every other number goes
//                     to the memo as a line "Tel label: number"; a label of the number in PHONE
//                     that says more than "home", "voice", "main", "pref", "primary" or
//                     "phone" is noted as dropped
//   BIRTHDATE         the birthday; one without a year or outside 1801-2099 is left 0
//   MISCELLANEOU      the free line (X-ROLLBOOK-MISC, a custom field "Misc")
//   COMMENTS          the note's lines, each wrapped at a word to the memo's 30-character lines,
//                     then the phone lines; what passes the 7th line is cut. Then each e-mail
//                     address, in the form of memo_email.h, while the memo has room for all of
//                     its lines; one that has no room, or cannot be kept exactly in code page
//                     437, is noted with its whole value and dropped
// Every text is converted to code page 437 (transliterate.h) and cut to its field's width.
//
// The notes account for the whole contact:
//   1. Every value the contact holds is stored, stored with substitutions (noted), cut (noted
//      with the whole value given), or dropped (noted with its whole value).
//   2. A note holds its value as given, line breaks included; the report shows it on one line
//      (VisibleText, tools/visible_text.h). A value longer than kQuotedCharacters is quoted by
//      its start and its length.
#ifndef ROLLBOOK_TOOLS_CONTACTS_CONTACT_H_
#define ROLLBOOK_TOOLS_CONTACTS_CONTACT_H_

#include <string>
#include <vector>

#include "store/record.h"

namespace rollbook::tools {

struct ContactPhone {
  std::string label;  // "home", "work", "Mobile Phone"; may be empty
  std::string number;
};

struct ContactEmail {
  std::string label;  // "home", "work"; may be empty
  std::string address;
};

struct Birthday {
  std::string text;  // as given, for the report
  int year = 0;      // 0: none given
  int month = 0;     // 0: the text could not be read
  int day = 0;
};

struct Contact {
  std::string last_name, first_name, additional_names;
  std::string formatted_name;  // FN, "Name", "Display Name"
  // Each organisation given (ORG, "Company"), as its units: name first, then departments.
  std::vector<std::vector<std::string>> organisations;
  std::string street, locality, region, postal_code;
  std::string address_label;  // the type of the address taken ("home", "Work"); may be empty
  std::vector<ContactPhone> phones;
  std::vector<ContactEmail> emails;
  Birthday birthday;                    // text empty: none
  std::vector<std::string> note_lines;  // the note, split at its line breaks
  std::string misc;
  // Values that have no place in a record, each whole: "IMPP;TYPE=work: xmpp:ann@example.com".
  std::vector<std::string> dropped;
  // Notes of the reader about this contact ("birthday 1959-13-01 cannot be read").
  std::vector<std::string> reader_notes;
  bool group = false;  // a group's card (KIND:group), not a person's
};

// One record ready to be added, and what happened on the way.
struct ImportedRecord {
  store::AddressRecord record;
  store::Memo memo{};
  std::string label;               // "Smith, John": how the report names it
  std::vector<std::string> notes;  // cuts, substitutions, dropped properties, birthday notes
  bool person = true;              // false: a group's card, reported and not added

  ImportedRecord() { memo.fill(' '); }
};

ImportedRecord FitContact(const Contact& contact);

// The memo line of a number that is not in PHONE: "Tel work: +1 416 555 0100" ("Tel: ..."
// without a label).
std::string PhoneMemoLine(const ContactPhone& phone);

// Reads a birthday text: "1959-10-31", "19591031", "--10-31", "--1031" (no year), optionally
// followed by a time ("T000000Z"). month 0 when unreadable.
Birthday ParseBirthday(std::string_view text);

// The most characters of a value that a note quotes: a longer value is quoted by its start and
// its length ("Lorem ipsum ..." (104857600 characters in all)), so that the report of a huge
// value stays small.
inline constexpr size_t kQuotedCharacters = 1000;

// The start of `text` (UTF-8) that a note quotes: its first kQuotedCharacters characters, or all
// of it; `characters`, unless null, is set to the characters of the whole text.
std::string_view ReportStart(std::string_view text, size_t* characters);

// `text` in double quotes when it is no longer than kQuotedCharacters characters, else its
// start: "Lorem ipsum ..." (N characters in all).
std::string QuotedForReport(std::string_view text);

// `text` whole when it is no longer than kQuotedCharacters characters, else its start followed
// by "... (N characters in all)".
std::string CutForReport(std::string_view text);

// Converts `utf8` into the field `name` of width `width`, noting substitutions and a cut.
std::string FitText(std::string_view name, std::string_view utf8, size_t width,
                    std::vector<std::string>* notes);

// The memo from its lines (UTF-8): each wrapped to 30 characters, cut after the 7th line.
store::Memo FitMemo(const std::vector<std::string>& lines, std::vector<std::string>* notes);

// Splits a text at its line breaks (CRLF, CR or LF).
std::vector<std::string> SplitLines(std::string_view text);

// Whether every word of `text` (split at blanks, commas and semicolons) is found in one of
// `sources`: a formatted copy ("Address 1 - Formatted", FN beside N) that adds nothing.
bool IsCopyOf(std::string_view text, const std::vector<std::string>& sources);

}  // namespace rollbook::tools

#endif  // ROLLBOOK_TOOLS_CONTACTS_CONTACT_H_
