// Coming birthdays, and the iCalendar file (RFC 5545) of them as yearly events.
//
// A birthday on 29 February falls on 28 February in the years that have no 29th. Each event is an
// all-day event on the birth date, repeated every year (RRULE:FREQ=YEARLY; for 29 February
// RRULE:FREQ=YEARLY;BYMONTH=2;BYMONTHDAY=-1, the last day of February). Its UID is the record's
// UID (uid.h) with "#birthday"; DTSTAMP is today at midnight, so the same file set on the same
// day gives the same file.
#ifndef ROLLBOOK_TOOLS_CONTACTS_BIRTHDAYS_H_
#define ROLLBOOK_TOOLS_CONTACTS_BIRTHDAYS_H_

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "platform/day_number.h"
#include "store/record.h"
#include "tools/contacts/book_record.h"
#include "tools/contacts/uid.h"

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

// The coming birthdays of a whole file set in few bytes each (about 90 a birthday in range, none
// for the other records), in the order of ComingBirthdays over the records in the order of the
// listing (ForEachRecord), given in one of two ways:
//   - in any order, with their stored bytes: Offer(record, data); the order of the listing is
//     then worked out as the key file keeps it (records with a blank key first, by number, then
//     by key value and number);
//   - in the order of the listing: Offer(record, data, ordinal) with ordinals that rise.
// The list holds what it was offered in memory; a caller with more birthdays than it may hold
// sorts them a batch at a time (Sort, entries, Clear) and merges the batches by Before
// (tools/session/coming_birthdays.h).
class BirthdayList {
 public:
  // The bytes of a record that the list keeps: the names, the address and the phone (the key's
  // fields lie in them).
  static constexpr size_t kHeadBytes = 73;

  // One birthday in range, as kept. Its bytes, padding included, are all set by Offer, so that
  // it may be written out and read back as it is.
  struct Entry {
    std::array<uint8_t, kHeadBytes> head;
    int32_t birth_date;
    uint32_t record;
    uint32_t ordinal;
    int32_t days_away;
  };
  static_assert(std::is_trivially_copyable_v<Entry>);

  BirthdayList(platform::Date today, int days);

  void Offer(uint32_t record, const uint8_t data[store::kRecordData], uint32_t ordinal = 0);
  // Puts them in order (Before); `by_ordinal` when they were offered with ordinals.
  void Sort(bool by_ordinal);
  void Clear() { kept_.clear(); }
  void Reserve(size_t n) { kept_.reserve(n); }

  size_t size() const { return kept_.size(); }
  size_t capacity() const { return kept_.capacity(); }
  const std::vector<Entry>& entries() const { return kept_; }
  // The i-th, its record decoded into `record` (names, birth date, number; the memo and the other
  // fields blank). REQUIRES: Sort was called.
  ComingBirthday At(size_t i, BookRecord* record) const { return Decode(kept_[i], record); }
  // An entry of this list (or of one of the same day and range), decoded as At does.
  ComingBirthday Decode(const Entry& entry, BookRecord* record) const;

  // Whether `a` comes before `b`: nearest first, then by last name and first name, then where
  // each stands in the listing (by ordinal when `by_ordinal`). Two entries of different records
  // are never equal.
  static bool Before(const Entry& a, const Entry& b, bool by_ordinal);

 private:
  static bool LessByKey(const Entry& a, const Entry& b);

  platform::Date today_;
  int64_t now_;
  int days_;
  std::vector<Entry> kept_;
};

// The parts of the calendar of WriteBirthdayCalendar, to be written one event at a time.
std::string BirthdayCalendarBegin();
std::string BirthdayEvent(const ComingBirthday& birthday, const RecordUids& uids,
                          platform::Date today);
std::string BirthdayCalendarEnd();

// The calendar of `birthdays`; `data_path` gives their UIDs.
std::string WriteBirthdayCalendar(const std::vector<ComingBirthday>& birthdays,
                                  std::string_view data_path, platform::Date today);

// Days since 1970-01-01 of a Gregorian date (any year).
int64_t CivilDays(int year, int month, int day);

}  // namespace rollbook::tools

#endif  // ROLLBOOK_TOOLS_CONTACTS_BIRTHDAYS_H_
