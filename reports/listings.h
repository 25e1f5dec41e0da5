// The printed listings, called from the main menu. Each runs through the file ADDRES in key order
// onto the standard printer (p.os.printer), polls the keyboard for Ctrl-Esc between sections, and
// leaves current the record that was current when it started.
#ifndef ROLLBOOK_REPORTS_LISTINGS_H_
#define ROLLBOOK_REPORTS_LISTINGS_H_

#include "program/program.h"

namespace rollbook {

// The complete address book in last-name order: name, address, phone, city and postal code, birth
// date and every comment line of each person; 53 body lines a page.
void RPT_LNAME(Program& p);

// The complete address book in first-name order, one 107-column line a person with the comment
// lines below it; 53 body lines a page.
void RPT_FNAME(Program& p);

// The phone numbers in first-name order with each person's first comment line, without paging:
// one header at the top and one footer at the end.
void SHORT_PHONE(Program& p);

}  // namespace rollbook

#endif  // ROLLBOOK_REPORTS_LISTINGS_H_
