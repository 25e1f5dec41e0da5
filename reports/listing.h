// What the three listings share: the print job of a run, CR_REPORT, the page footer, and the steps
// of the procedure skeleton.
//
//   1. END_FLAG 0, SAVED_POINTER := POINTER(ADDRES); CLEARBUF(ADDRES) with lowest values.
//   2. CR_REPORT's carriage return, printed and closed: the printer gets it before anything else.
//   3. SET the listing's key, NEXT_ADDRESS; OPEN_REPORT the main report (the first page header).
//   4. While END_FLAG is 0: the person's sections, CHECK_CANCEL after each, NEXT_ADDRESS.
//   5. The report end section, CHECK_CANCEL, CLOSE_REPORT (last page padded and footed), and
//      GET(ADDRES, SAVED_POINTER) to make the earlier record current again.
//
// NEXT_ADDRESS: at EOF(ADDRES) END_FLAG becomes 1; else NEXT(ADDRES) and the listing's own
// variables are filled from the record.
#ifndef ROLLBOOK_REPORTS_LISTING_H_
#define ROLLBOOK_REPORTS_LISTING_H_

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "platform/printer.h"
#include "program/program.h"
#include "reports/report.h"
#include "store/addres_file.h"
#include "store/record.h"

namespace rollbook::reports {

// The page length of the address listings.
inline constexpr int kListingPageLength = 53;

// One job of the standard printer for one run of a listing: begun when the procedure starts and
// ended when it returns, however it returns.
class PrintJob {
 public:
  explicit PrintJob(platform::Printer* printer) : printer_(printer) {
    if (printer_) printer_->Begin();
  }
  ~PrintJob() {
    if (printer_) printer_->End();
  }
  PrintJob(const PrintJob&) = delete;
  PrintJob& operator=(const PrintJob&) = delete;

 private:
  platform::Printer* printer_;
};

// CR_REPORT: no counters, header or footer; one section, a carriage return advancing no line.
struct CrReport {
  explicit CrReport(platform::Printer* printer);
  Report report;
  Section& CR;
};

// The page number as the footers show it: 3 columns, right-aligned with leading blanks.
std::string FormatPageNumber(int page);

// The page footer of a main report: LF, CR, blanks up to `page_column`, "PAGE", one blank, the
// page number (3 columns), CR, LF, CR, FF, CR.
void DeclarePageFooter(Section& footer, int page_column, const int16_t* page_counter);

// A stored slot := `text`, cut or padded with blanks.
inline void AssignSlot(std::span<char> slot, std::string_view text) {
  for (size_t i = 0; i < slot.size(); ++i) slot[i] = i < text.size() ? text[i] : ' ';
}

// The record buffer's phone number through kPhonePattern, for a pictured slot of 13 columns.
std::function<void(std::span<char>)> PhonePicture(const store::AddresFile& file);

// The skeleton variables every listing keeps.
struct SkeletonVariables {
  int32_t END_FLAG = 0;
  int32_t SAVED_POINTER = 0;
};

// A listing's locals: its variables and its layout, declared on the first call.
template <typename Variables, typename Layout>
struct ListingLocals : Variables {
  std::unique_ptr<Layout> layout;
  // The procedure's locals, the layout declared when this is its first call.
  static ListingLocals& Of(Program& p) {
    ListingLocals& v = p.LocalsOf<ListingLocals>();
    if (!v.layout) v.layout = std::make_unique<Layout>(p);
    return v;
  }
};

// NEXT_ADDRESS up to the listing's own variables: at EOF(ADDRES) END_FLAG := 1 and false; else
// NEXT(ADDRES) and true (the listing fills its variables from the record).
bool NextAddress(Program& p, SkeletonVariables& v);

// Steps 1 and 2.
void BeginListing(Program& p, SkeletonVariables& v, CrReport& cr);

// CHECK_CANCEL: reads every waiting key and drops it; on Ctrl-Esc closes `main` (the page padded
// and footed), makes the saved record current again and returns true: the procedure returns.
bool CHECK_CANCEL(Program& p, Report& main, const SkeletonVariables& v);

// Step 5.
void EndListing(Program& p, Section& report_end, const SkeletonVariables& v);

// The comment lines of the address listings: LAST_LINE is the last memo line that is not blank
// (7 down to 2; 1 when lines 2 to 7 are blank); lines 2 to LAST_LINE are printed through
// `comment_line` with COMMENT_TEXT, blank ones as empty lines, each followed by CHECK_CANCEL, and
// one more CHECK_CANCEL ends the loop. Returns true when the listing was cancelled.
bool PrintCommentLines(Program& p, Report& main, Section& comment_line,
                       std::span<char> COMMENT_TEXT, int32_t& LAST_LINE, int32_t& LINE_NO,
                       const SkeletonVariables& v);

// The variables and sections of the two complete address listings, which differ only in their
// key, their layouts and what NEXT_ADDRESS fills.
struct AddressListingVariables : SkeletonVariables {
  int32_t LAST_LINE = 0;
  int32_t LINE_NO = 0;
};
struct AddressSections {
  Section* detail = nullptr;
  Section* comment_line = nullptr;
  Section* record_end = nullptr;
  Section* report_end = nullptr;
  std::span<char> COMMENT_TEXT;
};

// The sections an address listing declares after its detail: the comment line (`width` columns,
// COMMENT_TEXT stored from `comment_col`), the record end and report end (a carriage return
// each), and the page footer with "PAGE" from `page_column`.
void DeclareAddressListingEnd(Report& report, AddressSections& sections, int width, int comment_col,
                              int page_column, const int16_t* page_counter);

// Steps 1 to 5 in `key` order: for each person `detail`, CHECK_CANCEL, then `rest` when given (the
// listing's further sections; true when the listing was cancelled in them); `next_address` is the
// listing's NEXT_ADDRESS.
void PrintListing(Program& p, SkeletonVariables& v, CrReport& cr, Report& main, Section& detail,
                  Section& report_end, store::Key key, const std::function<void()>& next_address,
                  const std::function<bool()>& rest = nullptr);

// The whole run of an address listing in `key` order: for each person the detail, the comment
// lines and the record end, each followed by CHECK_CANCEL; `next_address` is the listing's
// NEXT_ADDRESS.
void PrintAddressListing(Program& p, AddressListingVariables& v, CrReport& cr, Report& main,
                         const AddressSections& sections, store::Key key,
                         const std::function<void()>& next_address);

}  // namespace rollbook::reports

#endif  // ROLLBOOK_REPORTS_LISTING_H_
