// What tells the two browses apart: the key, the screen texts and their columns, and which name
// fills the first list column and receives the locate text. Everything else is one engine.
#ifndef ROLLBOOK_BROWSE_BROWSE_VARIANT_H_
#define ROLLBOOK_BROWSE_BROWSE_VARIANT_H_

#include "store/record.h"

namespace rollbook::browse {

struct BrowseVariant {
  store::Key key;
  const char* title;  // row 2
  int title_col;
  int locate_label_col;     // "LOCATE:", row 3
  int locate_col;           // first column of LOCATE_TEXT, row 3 (15 wide)
  int stop_col;             // FIRST_STOP and PRE_LIST_STOP, row 3
  const char* headings[4];  // row 5, at columns 3, 19, 35, 66
  bool first_name_first;    // ROW_NAME1 is the first name; the locate text is a first name
};

inline constexpr BrowseVariant kByLastName = {store::Key::BY_LNAME,
                                              "Show Address By LAST NAME",
                                              29,
                                              31,
                                              38,
                                              53,
                                              {"LAST NAME", "FIRST NAME", "ADDRESS", "PHONE"},
                                              false};

inline constexpr BrowseVariant kByFirstName = {
    store::Key::BY_FNAME,
    "Show Address By FIRST NAME",
    28,
    30,
    37,
    52,
    {"FIRST NAME", "LAST NAME", "ADDRESS", "PHONE NUMBER"},
    true};

}  // namespace rollbook::browse

#endif  // ROLLBOOK_BROWSE_BROWSE_VARIANT_H_
