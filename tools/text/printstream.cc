#include "tools/text/printstream.h"

#include <cairo-pdf.h>
#include <cairo.h>
#include <fontconfig/fontconfig.h>

#include <algorithm>
#include <map>

#include "platform/cp437.h"
#include "tools/text/utf8.h"

namespace rollbook::tools {
namespace {

constexpr char kCR = 13, kLF = 10, kFF = 12, kBS = 8, kHT = 9;

// US Letter, half-inch margins.
constexpr double kSheetWidth = 612, kSheetHeight = 792, kMargin = 36;
constexpr int kMinColumns = 80;
constexpr const char* kFontFamily = "DejaVu Sans Mono";
// DejaVu Sans Mono: ascent plus descent per point of size, so that box-drawing lines of
// neighbouring lines meet.
constexpr double kLineHeightPerPoint = 1.164;
// Advance of one character per point of size.
constexpr double kAdvancePerPoint = 0.602;

bool HasInk(const PrintedPage& page) {
  for (const auto& line : page.lines) {
    for (char32_t c : line) {
      if (c != U' ' && c != 0xA0) return true;
    }
  }
  return false;
}

cairo_status_t AppendBytes(void* closure, const unsigned char* data, unsigned int length) {
  static_cast<std::string*>(closure)->append(reinterpret_cast<const char*>(data), length);
  return CAIRO_STATUS_SUCCESS;
}

// Glyph indexes of the font, looked up once per character.
class GlyphCache {
 public:
  explicit GlyphCache(cairo_scaled_font_t* font) : font_(font) {}
  unsigned long Index(char32_t cp) {
    auto it = cache_.find(cp);
    if (it != cache_.end()) return it->second;
    std::string utf8;
    AppendUtf8(cp, &utf8);
    cairo_glyph_t* glyphs = nullptr;
    int count = 0;
    unsigned long index = 0;
    if (cairo_scaled_font_text_to_glyphs(font_, 0, 0, utf8.data(), static_cast<int>(utf8.size()),
                                         &glyphs, &count, nullptr, nullptr,
                                         nullptr) == CAIRO_STATUS_SUCCESS &&
        count > 0) {
      index = glyphs[0].index;
    }
    cairo_glyph_free(glyphs);
    cache_[cp] = index;
    return index;
  }

 private:
  cairo_scaled_font_t* font_;
  std::map<char32_t, unsigned long> cache_;
};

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
  pdf->clear();
  int columns = kMinColumns;
  for (const PrintedPage& p : pages) columns = std::max(columns, p.Width());
  const double pitch = (kSheetHeight - 2 * kMargin) / kSheetLines;
  const double size = std::min(pitch / kLineHeightPerPoint,
                               (kSheetWidth - 2 * kMargin) / (columns * kAdvancePerPoint));

  cairo_surface_t* surface =
      cairo_pdf_surface_create_for_stream(AppendBytes, pdf, kSheetWidth, kSheetHeight);
  cairo_t* cr = cairo_create(surface);
  cairo_select_font_face(cr, kFontFamily, CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
  cairo_set_font_size(cr, size);
  cairo_font_extents_t font{};
  cairo_font_extents(cr, &font);
  cairo_text_extents_t m{};
  cairo_text_extents(cr, "M", &m);
  const double advance = m.x_advance > 0 ? m.x_advance : size * kAdvancePerPoint;
  GlyphCache glyphs(cairo_get_scaled_font(cr));

  auto glyph_at = [&](int line, int column, char32_t cp) {
    cairo_glyph_t g;
    g.index = glyphs.Index(cp);
    g.x = kMargin + column * advance;
    g.y = kMargin + line * pitch + font.ascent;
    return g;
  };
  size_t sheets = std::max<size_t>(pages.size(), 1);
  for (size_t p = 0; p < sheets; ++p) {
    cairo_set_source_rgb(cr, 0, 0, 0);
    if (p < pages.size()) {
      std::vector<cairo_glyph_t> run;
      const PrintedPage& page = pages[p];
      for (size_t l = 0; l < page.lines.size(); ++l) {
        for (size_t c = 0; c < page.lines[l].size(); ++c) {
          char32_t cp = page.lines[l][c];
          if (cp == U' ' || cp == 0xA0) continue;
          run.push_back(glyph_at(static_cast<int>(l), static_cast<int>(c), cp));
        }
      }
      for (const auto& o : page.overstrikes) run.push_back(glyph_at(o.line, o.column, o.glyph));
      if (!run.empty()) cairo_show_glyphs(cr, run.data(), static_cast<int>(run.size()));
    }
    cairo_show_page(cr);
  }
  cairo_status_t status = cairo_status(cr);
  cairo_destroy(cr);
  cairo_surface_finish(surface);
  if (status == CAIRO_STATUS_SUCCESS) status = cairo_surface_status(surface);
  cairo_surface_destroy(surface);
  if (status != CAIRO_STATUS_SUCCESS) {
    pdf->clear();
    return cairo_status_to_string(status);
  }
  return "";
}

void ReleaseFontCaches() {
  cairo_debug_reset_static_data();
  FcFini();
}

}  // namespace rollbook::tools
