// RPT_FNAME: the address book in first-name order, one wide line a person.
//
//   header   30 blanks, "Print Addresses and Phone Numbers by First Name", LF LF CR,
//            "LAST NAME" 1-9, "FIRST NAME" 17-26, "ADDRESS" 33-39, "PHONE NUMBER" 64-75,
//            "COMMENTS" 78-85, CR LF LF CR                                             4 lines
//   detail   (107 columns): LNAME 1-15, FNAME 17-31, ADDRESS 33-62, PHONE 64-76,
//            memo line 1 78-107; CR LF CR                                              1 line
//   comment  (107): COMMENT_TEXT 78-107; CR LF CR                                      1 line
//   record end, report end: CR
//   footer   "PAGE" in 53-56, the page number in 58-60
//
// The 107-column lines go out as they are, without printer codes for condensed print.
#include <memory>
#include <string_view>

#include "reports/listing.h"
#include "reports/listings.h"
#include "screen/formats.h"
#include "store/operations.h"

namespace rollbook {
namespace {

using reports::Report;
using reports::Section;

struct Layout {
  explicit Layout(Program& p);
  reports::CrReport cr;
  Report report;
  reports::AddressSections sections;
};

Layout::Layout(Program& p)
    : cr(p.os.printer),
      report(p.os.printer, reports::kListingPageLength, &p.globals.REPORT_LINE,
             &p.globals.REPORT_PAGE) {
  store::AddresFile& f = p.ADDRES;

  report.DeclareHeader()
      .Blanks(30)
      .Bytes("Print Addresses and Phone Numbers by First Name")
      .Bytes("\n\n\r")
      .Bytes("LAST NAME")
      .Blanks(7)
      .Bytes("FIRST NAME")
      .Blanks(6)
      .Bytes("ADDRESS")
      .Blanks(24)
      .Bytes("PHONE NUMBER")
      .Blanks(2)
      .Bytes("COMMENTS")
      .Bytes("\r\n\n\r");

  sections.detail =
      &report.DeclareSection()
           .Line(107)
           .Copy(1, 15, [&f] { return store::View(f.ADD.LNAME); })
           .Copy(17, 15, [&f] { return store::View(f.ADD.FNAME); })
           .Copy(33, 30, [&f] { return store::View(f.ADD.ADDRESS); })
           .Pictured(64, 13, reports::PhonePicture(f))
           .Copy(78, 30,
                 [&f] { return std::string_view(f.COMMENTS.data(), store::kMemoLineWidth); })
           .Bytes("\r\n\r");

  reports::DeclareAddressListingEnd(report, sections, /*width=*/107, /*comment_col=*/78,
                                    /*page_column=*/53, &p.globals.REPORT_PAGE);
}

using Locals = reports::ListingLocals<reports::AddressListingVariables, Layout>;

void NEXT_ADDRESS(Program& p, Locals& v) { reports::NextAddress(p, v); }

}  // namespace

void RPT_FNAME(Program& p) {
  Locals& v = Locals::Of(p);
  Layout& l = *v.layout;

  reports::PrintAddressListing(p, v, l.cr, l.report, l.sections, store::Key::BY_FNAME,
                               [&p, &v] { NEXT_ADDRESS(p, v); });
}

}  // namespace rollbook
