// RPT_LNAME: the address book in last-name order.
//
//   header   26 blanks, "Print Addresses and Phone Numbers", LF LF LF CR,
//            "NAME", 22 blanks, "ADDRESS & PHONE NUMBER", CR LF CR                     4 lines
//   detail   line 1 (80 columns): NAME_TEXT 1-25, ADDRESS 27-56, "Phone:" 61-66,
//                                 PHONE 68-80; LF CR
//            line 2 (64): CITY_PROV 27-56, POSTALCODE 58-64; LF CR
//            line 3 (58): "Birthdate:" 27-36, BIRTH_TEXT 38-58; LF CR
//            line 4 (56): memo line 1 27-56; CR LF CR                                 4 lines
//   comment  (56): COMMENT_TEXT 27-56; CR LF CR                                       1 line
//   record end, report end: CR
//   footer   "PAGE" in 37-40, the page number in 42-44
#include <algorithm>
#include <memory>
#include <span>
#include <string_view>

#include "reports/listing.h"
#include "reports/listings.h"
#include "screen/formats.h"
#include "store/operations.h"

namespace rollbook {
namespace {

using reports::Report;
using reports::Section;

constexpr int kNameWidth = 25;

struct Layout {
  explicit Layout(Program& p);
  reports::CrReport cr;
  Report report;
  reports::AddressSections sections;
  std::span<char> NAME_TEXT;
  std::span<char> BIRTH_TEXT;
};

Layout::Layout(Program& p)
    : cr(p.os.printer),
      report(p.os.printer, reports::kListingPageLength, &p.globals.REPORT_LINE,
             &p.globals.REPORT_PAGE) {
  store::AddresFile& f = p.ADDRES;

  report.DeclareHeader()
      .Blanks(26)
      .Bytes("Print Addresses and Phone Numbers")
      .Bytes("\n\n\n\r")
      .Bytes("NAME")
      .Blanks(22)
      .Bytes("ADDRESS & PHONE NUMBER")
      .Bytes("\r\n\r");

  Section& d = report.DeclareSection();
  d.Line(80);
  int name = d.Stored(1, kNameWidth);
  d.Copy(27, 30, [&f] { return store::View(f.ADD.ADDRESS); })
      .Literal(61, "Phone:")
      .Pictured(68, 13, reports::PhonePicture(f))
      .Bytes("\n\r");
  d.Line(64)
      .Copy(27, 30, [&f] { return store::View(f.ADD.CITY_PROV); })
      .Copy(58, 7, [&f] { return store::View(f.ADD.POSTALCODE); })
      .Bytes("\n\r");
  d.Line(58).Literal(27, "Birthdate:");
  int birth = d.Stored(38, static_cast<int>(screen::kLongDateWidth));
  d.Bytes("\n\r");
  d.Line(56)
      .Copy(27, 30, [&f] { return std::string_view(f.COMMENTS.data(), store::kMemoLineWidth); })
      .Bytes("\r\n\r");
  sections.detail = &d;

  reports::DeclareAddressListingEnd(report, sections, /*width=*/56, /*comment_col=*/27,
                                    /*page_column=*/37, &p.globals.REPORT_PAGE);

  NAME_TEXT = d.stored(name);
  BIRTH_TEXT = d.stored(birth);
}

using Locals = reports::ListingLocals<reports::AddressListingVariables, Layout>;

void NEXT_ADDRESS(Program& p, Locals& v) {
  if (!reports::NextAddress(p, v)) return;
  const store::AddressRecord& add = p.ADDRES.ADD;
  // NAME_TEXT := TRIM(LNAME) + ", " + FNAME, cut to its 25 columns.
  std::span<char> name = v.layout->NAME_TEXT;
  size_t at = 0;
  for (std::string_view part :
       {store::TrimRight(store::View(add.LNAME)), std::string_view(", "), store::View(add.FNAME)}) {
    const size_t n = std::min(part.size(), name.size() - at);
    std::copy_n(part.begin(), n, name.begin() + static_cast<std::ptrdiff_t>(at));
    at += n;
  }
  std::fill(name.begin() + static_cast<std::ptrdiff_t>(at), name.end(), ' ');
  screen::FormatLongDate(add.BIRTHDATE, v.layout->BIRTH_TEXT.first<screen::kLongDateWidth>());
}

}  // namespace

void RPT_LNAME(Program& p) {
  Locals& v = Locals::Of(p);
  Layout& l = *v.layout;

  reports::PrintAddressListing(p, v, l.cr, l.report, l.sections, store::Key::BY_LNAME,
                               [&p, &v] { NEXT_ADDRESS(p, v); });
}

}  // namespace rollbook
