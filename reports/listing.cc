/*
 * Drives a printed listing over the address file and builds the layout pieces the listings share.
 * PrintAddressListing hands PrintListing a callback for the comment lines and record end, and
 * PrintListing runs the loop from BeginListing to EndListing. The stages share END_FLAG, which
 * ends the loop, and SAVED_POINTER, which BeginListing must set before CHECK_CANCEL or EndListing
 * can use it. A cancel travels up as true; CHECK_CANCEL has by then closed the report and restored
 * the record, so callers just return.
 */
#include "reports/listing.h"

#include <algorithm>

#include "platform/keys.h"
#include "screen/formats.h"
#include "store/operations.h"

namespace rollbook::reports {

CrReport::CrReport(platform::Printer* printer)
    : report(printer, 0, nullptr, nullptr), CR(report.DeclareSection()) {
  CR.Bytes("\r");
}

std::string FormatPageNumber(int page) {
  std::string digits = std::to_string(page);
  // Page 7 becomes two blanks and "7"; page 1000 keeps its four digits.
  if (digits.size() < 3) digits.insert(0, 3 - digits.size(), ' ');
  return digits;
}

void DeclarePageFooter(Section& footer, int page_column, const int16_t* page_counter) {
  footer.Bytes("\n\r");
  // The line ends exactly with the number: for page_column 70, PAGE takes columns 70 to 73, the
  // digits 75 to 77.
  footer.Line(page_column + 7);
  footer.Literal(page_column, "PAGE");
  footer.Formatted(page_column + 5, 3, [page_counter] { return FormatPageNumber(*page_counter); });
  footer.Bytes("\r\n\r\f\r");
}

void DeclareAddressListingEnd(Report& report, AddressSections& sections, int width, int comment_col,
                              int page_column, const int16_t* page_counter) {
  Section& c = report.DeclareSection();
  c.Line(width);
  int comment = c.Stored(comment_col, store::kMemoLineWidth);
  c.Bytes("\r\n\r");
  sections.comment_line = &c;
  sections.record_end = &report.DeclareSection().Bytes("\r");
  sections.report_end = &report.DeclareSection().Bytes("\r");
  DeclarePageFooter(report.DeclareFooter(), page_column, page_counter);
  // Taken last, because the slot's storage is valid only once the section's text is complete.
  sections.COMMENT_TEXT = c.stored(comment);
}

std::function<void(std::span<char>)> PhonePicture(const store::AddresFile& file) {
  // Holds a reference, so each printing shows the record then in the buffer; the file must outlive
  // the section.
  return [&file](std::span<char> slot) {
    screen::FormatPhone(store::View(file.ADD.PHONE), slot.first<screen::kPhonePattern.size()>());
  };
}

bool NextAddress(Program& p, SkeletonVariables& v) {
  if (store::EOF_(p.ADDRES)) {
    v.END_FLAG = 1;
    return false;
  }
  store::NEXT(p.ADDRES);
  return true;
}

void BeginListing(Program& p, SkeletonVariables& v, CrReport& cr) {
  // The variables outlive the call: a 1 left by the previous run would skip the whole loop.
  v.END_FLAG = 0;
  v.SAVED_POINTER = store::POINTER(p.ADDRES);
  store::CLEARBUF(p.ADDRES, -1);
  PRINT_SECTION(cr.CR);
  CLOSE_REPORT(cr.report);
}

bool CHECK_CANCEL(Program& p, Report& main, const SkeletonVariables& v) {
  int waiting = 0;
  while (p.screen.KEY_WAITING(&waiting)) {
    // A listing does not wait for keys, so a Ctrl-Break is dropped with the rest rather than
    // handed to the stop screen (whose key read would then wait for one more key).
    if (waiting == platform::kCtrlBreak) {
      p.screen.ReadRawKey();
      continue;
    }
    if (p.screen.ReadKey() == platform::kCtrlEsc) {
      CLOSE_REPORT(main);
      store::GET(p.ADDRES, v.SAVED_POINTER);  // no record current before: nothing to restore
      return true;
    }
  }
  return false;
}

void EndListing(Program& p, Section& report_end, const SkeletonVariables& v) {
  PRINT_SECTION(report_end);
  if (CHECK_CANCEL(p, report_end.report(), v)) return;
  CLOSE_REPORT(report_end.report());
  store::GET(p.ADDRES, v.SAVED_POINTER);
}

bool PrintCommentLines(Program& p, Report& main, Section& comment_line,
                       std::span<char> COMMENT_TEXT, int32_t& LAST_LINE, int32_t& LINE_NO,
                       const SkeletonVariables& v) {
  auto blank = [&](int n) {
    auto line = store::MemoLine(p.ADDRES.COMMENTS, n);
    return std::all_of(line.begin(), line.end(), [](char c) { return c == ' '; });
  };
  for (LAST_LINE = store::kMemoLines; LAST_LINE > 1 && blank(LAST_LINE); --LAST_LINE) {
  }
  for (LINE_NO = 2;;) {
    if (LINE_NO > LAST_LINE) return CHECK_CANCEL(p, main, v);
    auto line = store::MemoLine(p.ADDRES.COMMENTS, LINE_NO);
    std::copy_n(line.begin(), std::min(line.size(), COMMENT_TEXT.size()), COMMENT_TEXT.begin());
    PRINT_SECTION(comment_line);
    ++LINE_NO;
    if (CHECK_CANCEL(p, main, v)) return true;
  }
}

void PrintListing(Program& p, SkeletonVariables& v, CrReport& cr, Report& main, Section& detail,
                  Section& report_end, store::Key key, const std::function<void()>& next_address,
                  const std::function<bool()>& rest) {
  // Declared first so that its destructor ends the job on the cancel returns too.
  PrintJob job(p.os.printer);
  BeginListing(p, v, cr);
  store::SET(p.ADDRES, key);
  // The first record is loaded before the page header prints. If there is none, END_FLAG is
  // already 1 and only the header, report end and footer come out.
  next_address();
  OPEN_REPORT(main);
  while (v.END_FLAG == 0) {
    PRINT_SECTION(detail);
    if (CHECK_CANCEL(p, main, v)) return;
    if (rest && rest()) return;
    next_address();
  }
  EndListing(p, report_end, v);
}

void PrintAddressListing(Program& p, AddressListingVariables& v, CrReport& cr, Report& main,
                         const AddressSections& s, store::Key key,
                         const std::function<void()>& next_address) {
  PrintListing(p, v, cr, main, *s.detail, *s.report_end, key, next_address, [&] {
    if (PrintCommentLines(p, main, *s.comment_line, s.COMMENT_TEXT, v.LAST_LINE, v.LINE_NO, v)) {
      return true;
    }
    PRINT_SECTION(*s.record_end);
    return false;
  });
}

}  // namespace rollbook::reports
