// The module rollbook-pdf.so: the PDF form of printed pages, through cairo and fontconfig.
#include <cairo-pdf.h>
#include <cairo.h>
#include <fontconfig/fontconfig.h>

#include <algorithm>
#include <map>

#include "tools/text/pdf_renderer.h"
#include "tools/text/utf8.h"

namespace rollbook::tools {
namespace {

// US Letter, half-inch margins.
constexpr double kSheetWidth = 612, kSheetHeight = 792, kMargin = 36;
// Narrower pages are sized as if 80 columns wide, so short lines do not enlarge the type.
constexpr int kMinColumns = 80;
constexpr const char* kFontFamily = "DejaVu Sans Mono";
// DejaVu Sans Mono: ascent plus descent per point of size, so that box-drawing lines of
// neighbouring lines meet.
constexpr double kLineHeightPerPoint = 1.164;
// Advance of one character per point of size.
constexpr double kAdvancePerPoint = 0.602;

// Cairo hands over the PDF in pieces; `closure` is the caller's string, which must outlive the
// surface's finish.
cairo_status_t AppendBytes(void* closure, const unsigned char* data, unsigned int length) {
  static_cast<std::string*>(closure)->append(reinterpret_cast<const char*>(data), length);
  return CAIRO_STATUS_SUCCESS;
}

// Glyph indexes of the font, looked up once per character.
class GlyphCache {
 public:
  // The font is borrowed from the cairo context, so the cache must not be used after that context
  // is destroyed.
  explicit GlyphCache(cairo_scaled_font_t* font) : font_(font) {}
  unsigned long Index(char32_t cp) {
    auto it = cache_.find(cp);
    if (it != cache_.end()) return it->second;
    std::string utf8;
    AppendUtf8(cp, &utf8);
    cairo_glyph_t* glyphs = nullptr;
    int count = 0;
    // Index 0, the font's missing-glyph shape, stays when the lookup fails, and is cached like any
    // other result.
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

// Returns "" on success; otherwise cairo's error text, with `pdf` left empty.
std::string Render(const std::vector<PrintedPage>& pages, int widest, std::string* pdf) {
  pdf->clear();
  int columns = std::max(kMinColumns, widest);
  const double pitch = (kSheetHeight - 2 * kMargin) / kSheetLines;
  // The smaller of two limits: the line pitch, and the width shared among the columns. At 132
  // columns the width allows 540 / (132 * 0.602), about 6.8 points; at 80 about 11.2.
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
    // Cairo places a glyph by its baseline, so the ascent is added to the top of the line.
    g.y = kMargin + line * pitch + font.ascent;
    return g;
  };
  // An empty page list still gives one blank sheet.
  size_t sheets = std::max<size_t>(pages.size(), 1);
  for (size_t p = 0; p < sheets; ++p) {
    cairo_set_source_rgb(cr, 0, 0, 0);
    if (p < pages.size()) {
      std::vector<cairo_glyph_t> run;
      const PrintedPage& page = pages[p];
      for (size_t l = 0; l < page.lines.size(); ++l) {
        for (size_t c = 0; c < page.lines[l].size(); ++c) {
          char32_t cp = page.lines[l][c];
          // Blanks draw nothing, and skipping them shifts nothing, since each glyph is placed by
          // its own column.
          if (cp == U' ' || cp == 0xA0) continue;
          run.push_back(glyph_at(static_cast<int>(l), static_cast<int>(c), cp));
        }
      }
      for (const auto& o : page.overstrikes) run.push_back(glyph_at(o.line, o.column, o.glyph));
      if (!run.empty()) cairo_show_glyphs(cr, run.data(), static_cast<int>(run.size()));
    }
    cairo_show_page(cr);
  }
  // The context's status must be read before it is destroyed. Finishing the surface writes the
  // rest of the PDF through AppendBytes, so the surface's own status is checked only after that.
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

// Cairo goes first because its cached fonts hold fontconfig objects; no cairo object may still be
// in use here.
void ReleaseCaches() {
  cairo_debug_reset_static_data();
  FcFini();
}

constexpr PdfRenderer kRenderer = {Render, ReleaseCaches};

}  // namespace
}  // namespace rollbook::tools

// C linkage and default visibility keep the symbol findable by its plain name; the result points
// to a constant inside the module, valid only while it stays loaded.
extern "C" __attribute__((visibility("default"))) const rollbook::tools::PdfRenderer*
rollbook_pdf_renderer() {
  return &rollbook::tools::kRenderer;
}
