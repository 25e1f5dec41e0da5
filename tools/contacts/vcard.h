// vCard files: reading versions 2.1, 3.0 and 4.0 into contacts, writing records as 3.0
// (RFC 2426) or 4.0 (RFC 6350).
//
// Written, per record: FN (first and last name; a record without names takes the first of the
// address, the city, the free line and the memo's first line that is not blank, else
// "(no name)"), N (last;first;;;, empty without names), TEL (TYPE=HOME,VOICE in 3.0,
// TYPE=home,voice in 4.0: the phone as "(416)555-1234", or "555-1234" with a blank area code),
// ADR (;;street;city;province;postal code;, the city and province split at their last ", ",
// else all the locality), BDAY when there is a birth date (4.0 "19591031", 3.0 "1959-10-31"),
// EMAIL (each address of the memo, memo_email.h, its label as TYPE: "EMAIL;TYPE=home:"), NOTE
// (the memo's other lines up to the last non-blank one, joined by line breaks), X-ROLLBOOK-MISC
// (the free line) and UID (uid.h). UTF-8, CRLF, each property on one line (not folded: readers
// such as abook do not join folded lines); empty properties are left out.
//
// Read: folded lines, quoted-printable values with soft line breaks (2.1), CHARSET (UTF-8,
// ISO-8859-1, Windows-1252, US-ASCII, and every other character set ICU knows, charset.h; a
// value in no declared charset that is not UTF-8 is read as Windows-1252, with a note), group
// prefixes ("item1.TEL" with its "item1.X-ABLabel"), 2.1 parameters
// without a name ("TEL;HOME;VOICE:"), escaped "\," "\;" "\\" "\n". Each EMAIL is an address of
// the contact, the preferred first, its TYPE (but INTERNET and PREF) or its group's X-ABLabel
// its label.
//
// Every property and parameter is accounted for (contact.h): taken into the contact, or listed
// in its dropped values whole with the parameters it was given ("IMPP;TYPE=work: ..."). Taken
// without a note are the properties that describe the card, not the person (VERSION, PRODID,
// UID, REV, KIND, PROFILE, SOURCE, NAME, CLASS, X-ABUID, X-ABShowAs, X-ABLabel as a label) and
// the parameters that say how a value is written (ENCODING, CHARSET, VALUE); KIND:group (and
// X-ADDRESSBOOKSERVER-KIND:group) marks a group's card, which is no person (Contact::group). A
// value that fills a field and starts with blanks is noted. Of many ADR the
// most preferred (PREF=1, TYPE=pref), else the first, is taken; every other one is dropped
// whole. A second N, FN, BDAY or X-ROLLBOOK-MISC is dropped; every ORG is the contact's. Binary
// values (a PHOTO in base64) are noted by their size, not their text.
//
// The mapping is card text <-> Contact and BookRecord <-> card text; FitContact (contact.h)
// makes the record and its notes. Nothing here touches a file.
#ifndef ROLLBOOK_TOOLS_CONTACTS_VCARD_H_
#define ROLLBOOK_TOOLS_CONTACTS_VCARD_H_

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "tools/contacts/book_record.h"
#include "tools/contacts/contact.h"
#include "tools/contacts/memo_email.h"

namespace rollbook::tools {

enum class VcardVersion { k30, k40 };

std::string WriteVcard(const BookRecord& record, std::string_view uid, VcardVersion version);
// The same card appended to `out`.
void AppendVcard(const BookRecord& record, std::string_view uid, VcardVersion version,
                 std::string* out);

// Appends the EMAIL line of `email`: "EMAIL;TYPE=home:jane@example.org" and CRLF; the label's
// words, in lower case, are the types.
void AppendEmail(const MemoEmail& email, std::string* out);

// Every card of `text`. A card without END:VCARD at the end of the text is still taken, with a
// note that the file may have been cut short. A byte order mark at the start of a line (files
// joined with cat) is not part of the line.
std::vector<Contact> ReadVcards(std::string_view text);

// The cards of a text given in pieces (the text after its byte order mark), cut anywhere: each
// card is handed to `take` once its END:VCARD is read, the last one without it at Finish.
// Without `take` the cards are only counted, not read.
class VcardReader {
 public:
  explicit VcardReader(std::function<void(Contact&&)> take = nullptr);
  ~VcardReader();
  VcardReader(const VcardReader&) = delete;
  VcardReader& operator=(const VcardReader&) = delete;

  void Feed(std::string_view piece);
  // After the last piece.
  void Finish();
  // The cards ended so far.
  size_t cards() const;

 private:
  struct State;
  std::unique_ptr<State> state_;
};

// Whether `text` starts (after blanks and a byte order mark) with BEGIN:VCARD.
bool LooksLikeVcard(std::string_view text);

}  // namespace rollbook::tools

#endif  // ROLLBOOK_TOOLS_CONTACTS_VCARD_H_
