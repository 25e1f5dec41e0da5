// Coming birthdays, and the iCalendar file (RFC 5545) of them as yearly events.
//
// A birthday on 29 February falls on 28 February in the years that have no 29th. Each event is an
// all-day event on the birth date, repeated every year (RRULE:FREQ=YEARLY; for 29 February
// RRULE:FREQ=YEARLY;BYMONTH=2;BYMONTHDAY=-1, the last day of February). Its UID is the record's
// UID (uid.h) with "#birthday"; DTSTAMP is today at midnight, so the same file set on the same
// day gives the same file.
#ifndef ROLLBOOK_TOOLS_CONTACTS_BIRTHDAYS_H_
#define ROLLBOOK_TOOLS_CONTACTS_BIRTHDAYS_H_

#include <string>
#include <string_view>
#include <vector>

#include "platform/day_number.h"
#include "tools/contacts/book_record.h"

namespace rollbook::tools {

struct ComingBirthday {
  const BookRecord* record;
  platform::Date born;
  platform::Date next;  // the next birthday, today included
  int days_away;        // 0 today
  int age;              // the age reached on `next`
};

// The birthdays within `days` days from `today` (today counts as the first of them), nearest
// first, then by last name and first name.
std::vector<ComingBirthday> ComingBirthdays(const std::vector<BookRecord>& records,
                                            platform::Date today, int days);

// The calendar of `birthdays`; `data_path` gives their UIDs.
std::string WriteBirthdayCalendar(const std::vector<ComingBirthday>& birthdays,
                                  std::string_view data_path, platform::Date today);

// Days since 1970-01-01 of a Gregorian date (any year).
int64_t CivilDays(int year, int month, int day);

}  // namespace rollbook::tools

#endif  // ROLLBOOK_TOOLS_CONTACTS_BIRTHDAYS_H_
