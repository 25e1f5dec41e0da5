/*
 * Interprets a printer's byte stream into pages of glyphs, then writes such pages as UTF-8 text or
 * as a PDF. LayOutPrintStream alone understands the control bytes: it moves a line and column
 * position over the last page of the list and strikes glyphs there. RenderText and RenderPdf only
 * read the finished pages. PDF work goes through a table of function pointers that is looked up on
 * first need, so laying out and writing text never touch the renderer.
 */
#include "tools/text/printstream.h"

#include <algorithm>

#include "platform/cp437.h"
#include "platform/shared_module.h"
#include "tools/text/pdf_renderer.h"
#include "tools/text/utf8.h"

// Defined when the renderer's code is linked in (the tests); else found in the module.
extern "C" const rollbook::tools::PdfRenderer* rollbook_pdf_renderer() __attribute__((weak));

namespace rollbook::tools {
namespace {

constexpr char kCR = 13, kLF = 10, kFF = 12, kBS = 8, kHT = 9;

bool HasInk(const PrintedPage& page) {
  for (const auto& line : page.lines) {
    for (char32_t c : line) {
      if (c != U' ' && c != 0xA0) return true;
    }
  }
  return false;
}

// The renderer: linked in (the tests), else from the module rollbook-pdf.so.
const PdfRenderer& Renderer() {
  // Looked up once, on the first call; RenderPdf and ReleaseFontCaches thus reach the same
  // renderer and the same caches.
  static const PdfRenderer* const renderer =
      platform::LinkedOrLoaded(&rollbook_pdf_renderer, "rollbook-pdf.so", "rollbook_pdf_renderer");
  return *renderer;
}

}  // namespace

int PrintedPage::Width() const {
  size_t width = 0;
  for (const auto& line : lines) {
    size_t end = line.find_last_not_of(U' ');
    if (end != std::u32string::npos) width = std::max(width, end + 1);
  }
  return static_cast<int>(width);
}

std::vector<PrintedPage> LayOutPrintStream(std::string_view bytes) {
  std::vector<PrintedPage> pages(1);
  int line = 0, column = 0;
  auto put = [&](char32_t glyph) {
    PrintedPage& page = pages.back();
    if (page.lines.size() <= static_cast<size_t>(line)) page.lines.resize(line + 1);
    std::u32string& text = page.lines[line];
    if (text.size() <= static_cast<size_t>(column)) text.resize(column + 1, U' ');
    // The old glyph must be saved before it is replaced: "A", BS, "_" shows "_" and keeps "A" as
    // an overstrike. A blank struck over a glyph changes nothing.
    if (text[column] != U' ' && glyph != U' ') {
      page.overstrikes.push_back({line, column, text[column]});
    }
    if (glyph != U' ' || text[column] == U' ') text[column] = glyph;
    ++column;
  };
  for (char ch : bytes) {
    auto b = static_cast<uint8_t>(ch);
    if (ch == kCR) {
      column = 0;
    } else if (ch == kLF) {
      if (++line >= kSheetLines) {
        pages.emplace_back();
        line = 0;
      }
    } else if (ch == kFF) {
      pages.emplace_back();
      line = 0;
      column = 0;
    } else if (ch == kBS) {
      if (column > 0) --column;
    } else if (ch == kHT) {
      column = (column / 8 + 1) * 8;
    } else if (b >= 0x20) {
      put(platform::Cp437ToUnicode(b));
    }
  }
  // What follows the last form feed is a page only when something was printed on it.
  if (pages.size() > 1 && !HasInk(pages.back())) pages.pop_back();
  // A lone blank page stays in the list without lines, so the result always has at least one page.
  if (pages.size() == 1 && !HasInk(pages.back())) pages.back().lines.clear();
  return pages;
}

std::string RenderText(const std::vector<PrintedPage>& pages) {
  std::string out;
  for (size_t p = 0; p < pages.size(); ++p) {
    if (p > 0) out += "\f\n";
    for (const std::u32string& line : pages[p].lines) {
      size_t end = line.find_last_not_of(U' ');
      out += EncodeUtf8(
          std::u32string_view(line).substr(0, end == std::u32string::npos ? 0 : end + 1));
      out += "\n";
    }
  }
  return out;
}

std::string RenderPdf(const std::vector<PrintedPage>& pages, std::string* pdf) {
  int widest = 0;
  for (const PrintedPage& p : pages) widest = std::max(widest, p.Width());
  return Renderer().render(pages, widest, pdf);
}

void ReleaseFontCaches() { Renderer().release_font_caches(); }

}  // namespace rollbook::tools
