// The record buffer of a file set filled for a new person, as the sync tests add them: every
// field and the memo blank, then the names and the phone given.
#ifndef ROLLBOOK_TESTS_TOOLS_SYNC_PERSON_FILL_H_
#define ROLLBOOK_TESTS_TOOLS_SYNC_PERSON_FILL_H_

#include <string>

#include "store/addres_file.h"
#include "store/record.h"

namespace rollbook::tools::sync {

inline void FillPerson(store::AddresFile& f, const std::string& last, const std::string& first = "",
                       const std::string& phone = "") {
  f.ADD.Blank();
  f.COMMENTS.fill(' ');
  store::Assign(f.ADD.LNAME, last);
  store::Assign(f.ADD.FNAME, first);
  store::Assign(f.ADD.PHONE, phone);
}

}  // namespace rollbook::tools::sync

#endif  // ROLLBOOK_TESTS_TOOLS_SYNC_PERSON_FILL_H_
