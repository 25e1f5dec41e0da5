// The coming birthdays of an open file set, read in bounded memory (BirthdayList keeps a few
// bytes for each birthday in range, nothing for the other records).
#ifndef ROLLBOOK_TOOLS_SESSION_COMING_BIRTHDAYS_H_
#define ROLLBOOK_TOOLS_SESSION_COMING_BIRTHDAYS_H_

#include "store/addres_file.h"
#include "tools/contacts/birthdays.h"

namespace rollbook::tools {

enum class BirthdayWay {
  kScan,  // one scan of the data file on its stored bytes (store/slot_scan.h); when the last-name
          // key does not hold exactly the records whose key is not blank (a damaged key), a walk
          // as below instead
  kWalk,  // every record read in the order of the listing (ForEachRecord)
};

// Fills `list` (left empty first) with the birthdays of every live record, and sorts it: the
// same birthdays in the same order as ComingBirthdays of ReadAllRecords. A fatal error of the
// store is thrown as a Failure: call it under Guard (file_set.h). REQUIRES: `file` is open.
void CollectBirthdays(store::AddresFile& file, BirthdayList* list,
                      BirthdayWay way = BirthdayWay::kScan);

}  // namespace rollbook::tools

#endif  // ROLLBOOK_TOOLS_SESSION_COMING_BIRTHDAYS_H_
