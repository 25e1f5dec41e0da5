// The report engine on a small declaration: slots, page breaks, fill counts, counters, failures.
#include "reports/report.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <span>
#include <string>

#include "platform/testing/printer_memory.h"
#include "reports/listing.h"

namespace rollbook::reports {
namespace {

std::string LFs(int n) { return std::string(static_cast<size_t>(n), '\n'); }

// A report of page length 5: header "H" (1 line), footer "F" + page digit (1 line), and body
// sections of 1, 2 and 3 lines.
struct SmallReport {
  platform::MemoryPrinter printer;
  int16_t line = -1, page = -1;
  Report report{&printer, 5, &line, &page};
  Section& header = report.DeclareHeader().Bytes("H\n");
  Section& footer = report.DeclareFooter();
  Section& one = report.DeclareSection().Bytes("1\n");
  Section& two = report.DeclareSection().Bytes("2\n\n");
  Section& three = report.DeclareSection().Bytes("3\n\n\n");
  SmallReport() {
    footer.Bytes("F").Line(1).Formatted(1, 1, [this] { return std::to_string(page); }).Bytes("\n");
  }
};

TEST(ReportEngine, PagesBreakBetweenSectionsAndPadToThePageLength) {
  SmallReport r;
  OPEN_REPORT(r.report);
  EXPECT_EQ(r.page, 1);
  EXPECT_EQ(r.line, 2);  // header lines + 1
  PRINT_SECTION(r.two);
  PRINT_SECTION(r.three);  // 5 = 5: still fits
  EXPECT_EQ(r.report.used_lines(), 5);
  PRINT_SECTION(r.one);  // new page, no fill
  PRINT_SECTION(r.three);
  PRINT_SECTION(r.two);    // 6 > 5: fill 1
  CLOSE_REPORT(r.report);  // fill 3
  EXPECT_FALSE(r.report.is_open());
  EXPECT_EQ(r.printer.bytes(),
            "H\n"
            "2\n\n"
            "3\n\n\n"
            "\r"
            "F1\n"
            "H\n"
            "1\n"
            "3\n\n\n"
            "\r" +
                LFs(1) +
                "F2\n"
                "H\n"
                "2\n\n"
                "\r" +
                LFs(3) + "F3\n");
  EXPECT_EQ(r.page, 3);
  EXPECT_EQ(r.line, 1 + 1 + 2 + 3 + 1);  // header, body, fill, footer
  // The printer is flushed as each page is footed (twice at the close: the page end and the
  // close), so a destination sees whole pages.
  const size_t page1 = 2 + 3 + 4 + 1 + 3, page2 = page1 + 2 + 2 + 4 + 1 + 1 + 3;
  EXPECT_EQ(r.printer.flushed_at(), (std::vector<size_t>{page1, page2, r.printer.bytes().size(),
                                                         r.printer.bytes().size()}));
  EXPECT_EQ(r.report.used_lines(), 3 + 1 + 2);

  // Opening again starts over at page 1; closing twice does nothing more.
  PRINT_SECTION(r.one);  // opens the report first
  CLOSE_REPORT(r.report);
  CLOSE_REPORT(r.report);
  EXPECT_EQ(r.page, 1);
  EXPECT_TRUE(r.printer.bytes().ends_with("H\n1\n\r" + LFs(4) + "F1\n"));
}

TEST(ReportEngine, HeaderAndFooterSectionsStartAndEndPages) {
  SmallReport r;
  OPEN_REPORT(r.report);
  OPEN_REPORT(r.report);  // already open: nothing
  PRINT_SECTION(r.one);
  PRINT_SECTION(r.footer);  // ends the page: fill 4; the next body section starts page 2
  PRINT_SECTION(r.one);
  EXPECT_EQ(r.printer.bytes(), "H\n1\n\r" + LFs(4) + "F1\nH\n1\n");
  PRINT_SECTION(r.header);  // a page of its own, without the footer
  EXPECT_EQ(r.page, 3);
}

TEST(ReportEngine, NoPagingMeansOneFooterAfterTheLastLine) {
  platform::MemoryPrinter printer;
  int16_t page = 0;
  Report report(&printer, 0, nullptr, &page);
  report.DeclareFooter().Bytes("F\n");
  Section& line = report.DeclareSection().Bytes("x\n");
  for (int i = 0; i < 100; ++i) PRINT_SECTION(line);
  CLOSE_REPORT(report);
  std::string expected;
  for (int i = 0; i < 100; ++i) expected += "x\n";
  EXPECT_EQ(printer.bytes(), expected + "\rF\n");
  EXPECT_EQ(page, 1);
}

TEST(ReportEngine, SlotsStoredCopyAndFormatted) {
  platform::MemoryPrinter printer;
  Report report(&printer, 0, nullptr, nullptr);
  std::string source = "ABCDEFGHIJ";
  int number = 7;
  Section& s = report.DeclareSection();
  s.Bytes(">").Line(20);
  int stored = s.Stored(1, 4);
  s.Copy(6, 5, [&] { return std::string_view(source); })
      .Literal(12, "No.")
      .Formatted(16, 3, [&] { return FormatPageNumber(number); })
      .Bytes("<");
  AssignSlot(s.stored(stored), "xy");
  EXPECT_EQ(s.Fill(), ">xy   ABCDE No.   7  <");
  source = "ab";  // refilled at every print; the stored slot keeps its text
  number = 1234;  // wider than its slot: printed in full
  EXPECT_EQ(s.Fill(), ">xy   ab    No. 1234  <");
  EXPECT_EQ(s.lines(), 0);
  EXPECT_THROW(s.Line(4).Stored(3, 3), std::logic_error);  // past the end of its line
}

TEST(ReportEngine, PicturedSlotsAndSlotsDeclaredOutOfOrder) {
  platform::MemoryPrinter printer;
  Report report(&printer, 0, nullptr, nullptr);
  std::string value = "7";
  char mark = '#';
  Section& s = report.DeclareSection();
  s.Line(12)
      .Pictured(10, 3, [&](std::span<char> slot) { std::fill(slot.begin(), slot.end(), mark); })
      .Formatted(1, 2, [&] { return value; })
      .Copy(5, 3, [] { return std::string_view("abcdef"); });
  EXPECT_EQ(s.Fill(), "7   abc  ###");
  value = "12345";  // wider than its slot: what follows moves on
  mark = '=';
  EXPECT_EQ(s.Fill(), "12345  abc  ===");
}

TEST(ReportEngine, FailedWriteStopsTheSectionAndKeepsTheError) {
  SmallReport r;
  r.printer.FailWrite(3);  // header, "2", then "1" fails
  OPEN_REPORT(r.report);
  PRINT_SECTION(r.two);
  PRINT_SECTION(r.one);
  EXPECT_EQ(r.report.error(), 31);
  EXPECT_EQ(r.report.used_lines(), 2);  // the failed section counts no lines
  PRINT_SECTION(r.one);
  EXPECT_EQ(r.report.error(), 0);
  CLOSE_REPORT(r.report);
  EXPECT_EQ(r.printer.bytes(), "H\n2\n\n1\n\r" + LFs(2) + "F1\n");
}

TEST(ReportEngine, FailedPageEndStopsTheNextPageAndTheSection) {
  SmallReport r;
  r.printer.FailWrite(3);  // header, "3", then the page end fails
  OPEN_REPORT(r.report);
  PRINT_SECTION(r.three);
  PRINT_SECTION(r.three);  // needs a new page; the page end fails: nothing of it goes out
  EXPECT_EQ(r.report.error(), 31);
  EXPECT_EQ(r.page, 1);
  PRINT_SECTION(r.three);  // the page end is tried again
  CLOSE_REPORT(r.report);
  EXPECT_EQ(r.printer.bytes(), "H\n3\n\n\n\r" + LFs(2) + "F1\nH\n3\n\n\n\r" + LFs(2) + "F2\n");
}

TEST(ReportEngine, WithoutAPrinterEveryWriteFails) {
  Report report(nullptr, 0, nullptr, nullptr);
  Section& s = report.DeclareSection().Bytes("x");
  PRINT_SECTION(s);
  EXPECT_NE(report.error(), 0);
}

}  // namespace
}  // namespace rollbook::reports
