// vCard files: reading versions 2.1, 3.0 and 4.0 into contacts, writing records as 3.0
// (RFC 2426) or 4.0 (RFC 6350).
//
// Written, per record: FN (first and last name), N (last;first;;;), TEL (the phone as
// "(416)555-1234", or "555-1234" with a blank area code), ADR (;;street;city and province;;postal
// code;), BDAY when there is a birth date (4.0 "19591031", 3.0 "1959-10-31"), NOTE (the memo's
// lines up to the last non-blank one, joined by line breaks), X-ROLLBOOK-MISC (the free line) and
// UID (uid.h). UTF-8, CRLF, folded at 75 octets; empty properties are left out.
//
// Read: folded lines, quoted-printable values with soft line breaks (2.1), CHARSET (UTF-8,
// ISO-8859-1, Windows-1252, US-ASCII; a value in no declared charset that is not UTF-8 is read
// as Windows-1252), group prefixes ("item1.TEL" with its "item1.X-ABLabel"), 2.1 parameters
// without a name ("TEL;HOME;VOICE:"), escaped "\," "\;" "\\" "\n". Properties a record has no
// place for are listed as dropped.
#ifndef ROLLBOOK_TOOLS_VCARD_H_
#define ROLLBOOK_TOOLS_VCARD_H_

#include <string>
#include <string_view>
#include <vector>

#include "tools/book_record.h"
#include "tools/contact.h"

namespace rollbook::tools {

enum class VcardVersion { k30, k40 };

std::string WriteVcard(const BookRecord& record, std::string_view uid, VcardVersion version);

// Every card of `text`. A card without END:VCARD at the end of the text is still taken.
std::vector<Contact> ReadVcards(std::string_view text);

// Whether `text` starts (after blanks and a byte order mark) with BEGIN:VCARD.
bool LooksLikeVcard(std::string_view text);

}  // namespace rollbook::tools

#endif  // ROLLBOOK_TOOLS_VCARD_H_
