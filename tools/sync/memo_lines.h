// The memo lines that stand for properties of a card, and the memo's other lines: the card's
// NOTE. This is the one place where the sync maps the memo to and from a card's properties.
//
//   card -> memo   import's fitting (contacts/contact.h FitContact): the NOTE's lines, then a
//                  line for each number that is not in PHONE ("Tel work: +1 416 555 0100",
//                  PhoneMemoLine), and the e-mail lines (contacts/memo_email.h)
//   memo -> card   the NOTE is the memo without the lines of the card's properties
//                  (NoteLines); the numbers are sent back as the card had them, the EMAIL
//                  properties after the memo's e-mail lines (sync_merge.cc PatchEmails)
//
// A line longer than a memo line (30 characters) is wrapped over the lines after it, at a blank
// or inside a word; a property's line is recognised whole across the lines it was wrapped over,
// so that no piece of it ("ext.12") reaches the NOTE.
#ifndef ROLLBOOK_TOOLS_SYNC_MEMO_LINES_H_
#define ROLLBOOK_TOOLS_SYNC_MEMO_LINES_H_

#include <string>
#include <vector>

#include "store/record.h"

namespace rollbook::tools::sync {

// The memo lines (UTF-8) the properties of `card` (the vCard's text) make.
std::vector<std::string> PropertyLines(const std::string& card);

// The memo's lines (UTF-8, trailing blanks and blank last lines removed) without its e-mail
// lines and those that stand for one of `property_lines`.
std::vector<std::string> NoteLines(const store::Memo& memo,
                                   const std::vector<std::string>& property_lines);

}  // namespace rollbook::tools::sync

#endif  // ROLLBOOK_TOOLS_SYNC_MEMO_LINES_H_
