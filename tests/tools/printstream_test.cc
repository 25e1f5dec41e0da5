#include "tools/text/printstream.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <regex>

namespace rollbook::tools {
namespace {

// A stream shaped like the listings: a carriage return first, then pages ending in
// "CR LF CR FF CR".
std::string Listing(int pages, int width) {
  std::string out = "\r";
  for (int p = 1; p <= pages; ++p) {
    out += std::string(30, ' ') + "List of Phone Numbers\n\r" + std::string(30, ' ') +
           std::string(21, '\xC4') + "\r\n\r";
    for (int i = 0; i < 53; ++i) out += std::string(width, 'x') + "\r\n\r";
    out += "\n\r" + std::string(36, ' ') + "PAGE   " + std::to_string(p) + "\r\n\r\f\r";
  }
  return out;
}

TEST(LayOutPrintStream, PrinterMotions) {
  auto pages = LayOutPrintStream("abc\rX\n  y\r\nz\bZ\tT\x07");
  ASSERT_EQ(pages.size(), 1u);
  ASSERT_EQ(pages[0].lines.size(), 3u);
  EXPECT_EQ(pages[0].lines[0], U"Xbc");        // CR: back to column 1, struck over
  EXPECT_EQ(pages[0].lines[1], U"   y");       // LF keeps the column
  EXPECT_EQ(pages[0].lines[2], U"Z       T");  // BS over z, tab to column 9, BEL ignored
  ASSERT_EQ(pages[0].overstrikes.size(), 2u);  // a under X, z under Z
  EXPECT_EQ(RenderText(pages), "Xbc\n   y\nZ       T\n");
}

TEST(LayOutPrintStream, FormFeedsAndSheets) {
  struct {
    std::string stream;
    size_t pages;
  } cases[] = {
      {"", 1},                           // one blank sheet
      {"a\f", 1},                        // a final form feed adds no sheet
      {"a\f\r", 1},                      // nor does the carriage return after it
      {"a\f\fb", 3},                     // an empty sheet between form feeds stays
      {"a\fb", 2},                       // no final form feed: the last sheet counts
      {std::string(66, '\n') + "x", 2},  // line 67 runs onto the next sheet
      {Listing(3, 76), 3},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(LayOutPrintStream(c.stream).size(), c.pages) << c.stream.substr(0, 10);
  }
  EXPECT_EQ(RenderText(LayOutPrintStream("a\fb")), "a\n\f\nb\n");
}

TEST(LayOutPrintStream, Cp437Glyphs) {
  auto pages = LayOutPrintStream("\xC9\xCD\xBB\x82\xE1");
  EXPECT_EQ(RenderText(pages), "\xE2\x95\x94\xE2\x95\x90\xE2\x95\x97\xC3\xA9\xC3\x9F\n");
}

// The number of pages of a PDF document: pdfinfo when it is installed, else the page objects.
int PdfPages(const std::string& pdf) {
  char path[] = "/tmp/rollbook_pdf_XXXXXX";
  int fd = mkstemp(path);
  if (fd >= 0) {
    std::FILE* f = fdopen(fd, "wb");
    std::fwrite(pdf.data(), 1, pdf.size(), f);
    std::fclose(f);
    std::string command = std::string("pdfinfo ") + path + " 2>/dev/null";
    if (std::FILE* p = popen(command.c_str(), "r")) {
      char line[256];
      int pages = -1;
      while (std::fgets(line, sizeof line, p)) std::sscanf(line, "Pages: %d", &pages);
      int status = pclose(p);
      std::remove(path);
      if (status == 0 && pages >= 0) return pages;
    } else {
      std::remove(path);
    }
  }
  std::regex page("/Type\\s*/Page[^s]");
  return static_cast<int>(
      std::distance(std::sregex_iterator(pdf.begin(), pdf.end(), page), std::sregex_iterator()));
}

TEST(RenderPdf, OnePagePerFormFeed) {
  for (int width : {76, 107}) {
    std::string pdf;
    ASSERT_EQ(RenderPdf(LayOutPrintStream(Listing(4, width)), &pdf), "");
    EXPECT_EQ(pdf.substr(0, 5), "%PDF-");
    EXPECT_NE(pdf.find("%%EOF"), std::string::npos);
    EXPECT_EQ(PdfPages(pdf), 4) << width;
  }
  std::string blank;
  ASSERT_EQ(RenderPdf(LayOutPrintStream(""), &blank), "");
  EXPECT_EQ(PdfPages(blank), 1);
}

// The font caches live for the whole process; free them once the tests are done.
class FontCaches : public ::testing::Environment {
 public:
  void TearDown() override { ReleaseFontCaches(); }
};
const auto* const kFontCaches = ::testing::AddGlobalTestEnvironment(new FontCaches);

}  // namespace
}  // namespace rollbook::tools
