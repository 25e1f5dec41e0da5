// SHORT_PHONE: the phone numbers in first-name order, without paging.
//
//   header   30 blanks, "List of Phone Numbers", LF CR, 30 blanks, 21 x 0xC4 (the rule), CR LF CR
//                                                                                      2 lines
//   detail   (76 columns): FNAME 1-15, LNAME 17-31, PHONE 33-45, COMMENT_TEXT 47-76; CR LF CR
//   report end: CR
//   footer   "PAGE" in 37-40, the page number in 42-44: printed once, after the last line
#include <memory>
#include <string>
#include <string_view>

#include "reports/listing.h"
#include "reports/listings.h"
#include "screen/formats.h"
#include "store/operations.h"

namespace rollbook {
namespace {

using reports::Report;
using reports::Section;

constexpr int kTitleWidth = 21;

struct Layout {
  explicit Layout(Program& p);
  reports::CrReport cr;
  Report report;
  Section* detail = nullptr;
  Section* report_end = nullptr;
  std::span<char> COMMENT_TEXT;
};

Layout::Layout(Program& p)
    : cr(p.os.printer), report(p.os.printer, 0, &p.globals.REPORT_LINE, &p.globals.REPORT_PAGE) {
  store::AddresFile& f = p.ADDRES;

  report.DeclareHeader()
      .Blanks(30)
      .Bytes("List of Phone Numbers")
      .Bytes("\n\r")
      .Blanks(30)
      .Bytes(std::string(kTitleWidth, '\xC4'))
      .Bytes("\r\n\r");

  Section& d = report.DeclareSection();
  d.Line(76)
      .Copy(1, 15, [&f] { return store::View(f.ADD.FNAME); })
      .Copy(17, 15, [&f] { return store::View(f.ADD.LNAME); })
      .Pictured(33, 13, reports::PhonePicture(f));
  int comment = d.Stored(47, store::kMemoLineWidth);
  d.Bytes("\r\n\r");
  detail = &d;

  report_end = &report.DeclareSection().Bytes("\r");
  reports::DeclarePageFooter(report.DeclareFooter(), 37, &p.globals.REPORT_PAGE);

  COMMENT_TEXT = d.stored(comment);
}

using Locals = reports::ListingLocals<reports::SkeletonVariables, Layout>;

void NEXT_ADDRESS(Program& p, Locals& v) {
  if (!reports::NextAddress(p, v)) return;
  reports::AssignSlot(v.layout->COMMENT_TEXT,
                      std::string_view(p.ADDRES.COMMENTS.data(), store::kMemoLineWidth));
}

}  // namespace

void SHORT_PHONE(Program& p) {
  Locals& v = Locals::Of(p);
  Layout& l = *v.layout;

  reports::PrintListing(p, v, l.cr, l.report, *l.detail, *l.report_end, store::Key::BY_FNAME,
                        [&p, &v] { NEXT_ADDRESS(p, v); });
}

}  // namespace rollbook
