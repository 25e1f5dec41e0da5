// Content lines of vCard (RFC 6350, RFC 2426) and iCalendar (RFC 5545): text escaping and
// folding at 75 octets.
#ifndef ROLLBOOK_TOOLS_CONTACTS_CONTENT_LINE_H_
#define ROLLBOOK_TOOLS_CONTACTS_CONTENT_LINE_H_

#include <string>
#include <string_view>
#include <vector>

namespace rollbook::tools {

inline constexpr size_t kFoldOctets = 75;

// Escapes a text value: backslash, comma and semicolon get a backslash, a line break becomes
// "\n".
std::string EscapeText(std::string_view text);
// The same appended to `out`.
void AppendEscapedText(std::string_view text, std::string* out);

// The content line with CRLF, folded so that no line passes 75 octets (CRLF not counted); a
// continuation line starts with one blank. A UTF-8 character is never split.
std::string FoldLine(std::string_view line);

// The position of the colon that starts a content line's value: the first one outside double
// quotes; npos when there is none.
size_t ValueColon(std::string_view line);

// Splits a value at `sep` outside backslash escapes; the escapes stay for Unescape.
std::vector<std::string> SplitEscaped(std::string_view value, char sep);

// Undoes the text escapes: "\n" (or "\N") is a line break, a backslash before any other
// character stands for that character.
std::string Unescape(std::string_view value);

}  // namespace rollbook::tools

#endif  // ROLLBOOK_TOOLS_CONTACTS_CONTENT_LINE_H_
