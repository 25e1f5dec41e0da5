// A printer stream of the listings laid out as the printer puts it on paper.
//
//   CR   back to column 1           LF   next line, same column
//   FF   next sheet, line 1, column 1
//   BS   one column back            HT   next multiple of 8 columns
//   a byte from 0x20 to 0xFF       its code page 437 glyph, then one column on; a glyph struck over
//                                  another keeps both (the later one shows in text output)
//   any other control byte         ignored (printers do nothing visible with them)
//
// Sheets are 66 lines long (11 inches at 6 lines per inch): a line feed past the 66th line goes on
// at line 1 of the next sheet, as continuous paper runs over its perforation. A form feed at the
// very end (only blank space after it) adds no empty sheet, so a stream that ends with a form feed
// has one sheet per form feed.
#ifndef ROLLBOOK_TOOLS_TEXT_PRINTSTREAM_H_
#define ROLLBOOK_TOOLS_TEXT_PRINTSTREAM_H_

#include <string>
#include <string_view>
#include <vector>

namespace rollbook::tools {

inline constexpr int kSheetLines = 66;

struct PrintedPage {
  // lines[i][c]: the glyph shown at line i, column c (U+0020 for nothing).
  std::vector<std::u32string> lines;
  // Glyphs struck over another glyph: (line, column, glyph), drawn too in the PDF.
  struct Overstrike {
    int line;
    int column;
    char32_t glyph;
  };
  std::vector<Overstrike> overstrikes;
  int Width() const;  // the widest line, in columns
};

std::vector<PrintedPage> LayOutPrintStream(std::string_view bytes);

// UTF-8 text of the pages: each line without its trailing blanks, pages separated by a form feed
// on a line of its own.
std::string RenderText(const std::vector<PrintedPage>& pages);

// Writes the pages as a PDF document, one US Letter portrait sheet per page, in DejaVu Sans Mono.
// The font fits 80 columns across the sheet, or the widest line when it is wider (107 columns of
// the first-name listing): the smaller font of a condensed printer. An empty stream gives one
// blank sheet. Returns "" on success, else what went wrong.
std::string RenderPdf(const std::vector<PrintedPage>& pages, std::string* pdf);

// Frees the font caches that cairo and fontconfig keep for the life of the process; the pdf
// command calls it after its RenderPdf (a later RenderPdf makes them again).
void ReleaseFontCaches();

}  // namespace rollbook::tools

#endif  // ROLLBOOK_TOOLS_TEXT_PRINTSTREAM_H_
