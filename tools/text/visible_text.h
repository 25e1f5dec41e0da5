// Text for a person to read, made safe to write where a terminal may interpret it.
//
// Every message rollbook-tool writes (errors, reports, find and birthday lines, a quoted value)
// passes through VisibleText before it reaches a stream or a report file, whether that is a
// terminal or not: a value read from a contact file or a file name on the command line is the
// input's, and a control byte in it would be obeyed by the terminal (ESC ] 52 sets the clipboard,
// ESC ] 0 the window title, ESC [ 2 J clears the screen). What is escaped, and how:
//
//   a line break (CRLF, CR, LF)  \n
//   other C0 controls            \t for tab, the others \xHH ("\x1B" for ESC)
//   DEL U+007F                   \x7F
//   C1 controls U+0080..U+009F   \u0080..\u009F (encoded in UTF-8, as Latin-1 input decodes)
//   U+2028, U+2029, and every    \u2028, \u202E, \u200D, \uFEFF, \uE000, \U000F0000 ... (line
//     format character (bidi       breaks, reorderings and invisible characters that make a
//     embeddings, isolates and     message show other text than it holds)
//     marks, joiners, a byte
//     order mark, tags) and
//     private-use character
//   a byte that is not UTF-8     \xHH (a lone 0x9B is CSI to a terminal in 8-bit mode)
//
// Everything else, backslash included, is kept as it is. An ESC sequence loses its ESC, so the
// rest of it is plain text. The data formats that export and text write (vCard, CSV, JSON,
// iCalendar, the text of a listing) have their own line ends and form feeds and are written as
// they are; their values come from the file set in code page 437, whose every byte is a glyph.
#ifndef ROLLBOOK_TOOLS_TEXT_VISIBLE_TEXT_H_
#define ROLLBOOK_TOOLS_TEXT_VISIBLE_TEXT_H_

#include <string>
#include <string_view>

namespace rollbook::tools {

enum class LineEnds {
  kEscape,  // one line: a line break in the text is shown as \n, so that no value starts a line
  kKeep,    // text of several lines that this program laid out: a line break is written as '\n'
};

// `text` (UTF-8, or not) with every control character in the visible form above.
std::string VisibleText(std::string_view text, LineEnds line_ends = LineEnds::kEscape);

}  // namespace rollbook::tools

#endif  // ROLLBOOK_TOOLS_TEXT_VISIBLE_TEXT_H_
