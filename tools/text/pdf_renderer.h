// The PDF renderer of printed pages (RenderPdf, ReleaseFontCaches in printstream.h), kept in the
// module rollbook-pdf.so (cairo/pdf_module.cc) so that only the pdf command maps cairo.
#ifndef ROLLBOOK_TOOLS_TEXT_PDF_RENDERER_H_
#define ROLLBOOK_TOOLS_TEXT_PDF_RENDERER_H_

#include <string>
#include <vector>

#include "tools/text/printstream.h"

namespace rollbook::tools {

struct PdfRenderer {
  // RenderPdf, given the widest line of the pages (PrintedPage::Width).
  std::string (*render)(const std::vector<PrintedPage>& pages, int widest, std::string* pdf);
  void (*release_font_caches)();
};

}  // namespace rollbook::tools

// The module's entry point.
extern "C" const rollbook::tools::PdfRenderer* rollbook_pdf_renderer();

#endif  // ROLLBOOK_TOOLS_TEXT_PDF_RENDERER_H_
