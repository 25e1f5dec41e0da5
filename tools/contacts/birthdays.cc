/*
 * Finds the birthdays that fall within a number of days from a given day, sorts them and writes
 * them as an iCalendar file. There are two routes: ComingBirthdays works on decoded records and
 * points back into them, while BirthdayList takes raw record bytes, keeps a short entry for each
 * hit and decodes it again on demand. Both ask NextBirthday, so they agree on range, date and age.
 * The calendar functions take the result of either route. Byte positions in the stored record are
 * relied on here, some of them checked at compile time.
 */
#include "tools/contacts/birthdays.h"

#include <algorithm>
#include <cstring>

#include "store/key_file.h"
#include "tools/contacts/book_record.h"
#include "tools/contacts/content_line.h"
#include "tools/contacts/uid.h"

namespace rollbook::tools {
namespace {

bool Leap(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

platform::Date BirthdayIn(const platform::Date& born, int year) {
  if (born.month == 2 && born.day == 29 && !Leap(year)) return {year, 2, 28};
  return {year, born.month, born.day};
}

std::string DateText(const platform::Date& d, char separator) {
  std::string text;
  AppendDate(d, separator, &text);
  return text;
}

// The next birthday of a record born on day `birth_date`, `now` being CivilDays of `today`; false
// when there is none within `days` (no birth date, or not yet born then).
bool NextBirthday(int32_t birth_date, platform::Date today, int64_t now, int days,
                  platform::Date* born, platform::Date* next, int* away, int* age);

// LessByKey rebuilds a record from the kept head alone, so a key field reaching past kHeadBytes
// would compare as zeros and the order would be wrong without any error.
constexpr bool KeyInHead() {
  for (const store::KeyDecl& key : store::kKeys) {
    for (const store::KeyComponent& c : key.components) {
      if (c.offset + c.length > static_cast<int>(BirthdayList::kHeadBytes)) return false;
    }
  }
  return true;
}
static_assert(KeyInHead(), "the list keeps every field of the keys");
// Lets Before compare last and first name as one run of 30 bytes.
static_assert(store::kFields[0].offset == 0 && store::kFields[1].offset == 15 &&
                  store::kFields[1].length == 15,
              "the names are the first 30 bytes");

}  // namespace

int64_t CivilDays(int year, int month, int day) {
  // Howard Hinnant's days_from_civil.
  int64_t y = year - (month <= 2 ? 1 : 0);
  // Division truncates toward zero, so negative years are shifted first to round down: y = -1
  // gives -400 / 400 = era -1, which keeps yoe within 0 to 399.
  int64_t era = (y >= 0 ? y : y - 399) / 400;
  int64_t yoe = y - era * 400;
  // Years are counted from March, which puts the leap day last: 1 March is day 0 and 29 February
  // is 337 + 28 = 365.
  int64_t doy = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
  int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  // For 1970-01-01, y is 1969, era 4, yoe 369, doy 306 and doe 135080; 584388 + 135080 - 719468 =
  // 0.
  return era * 146097 + doe - 719468;
}

namespace {

// Tries this year's birthday, then next year's. On 2023-12-30, someone born 1990-01-02 gets
// 2024-01-02, 3 days away, age 34: in range for `days` 4, not for 3. The outputs may be partly
// written even when it returns false, so use them only on true.
bool NextBirthday(int32_t birth_date, platform::Date today, int64_t now, int days,
                  platform::Date* born, platform::Date* next, int* away, int* age) {
  if (birth_date == 0) return false;
  auto date = platform::DateOfDay(birth_date);
  if (!date) return false;
  *born = *date;
  *next = BirthdayIn(*born, today.year);
  // Strictly less, so that a birthday today stays at 0 days away and doesn't move on a year.
  if (CivilDays(next->year, next->month, next->day) < now)
    *next = BirthdayIn(*born, today.year + 1);
  const int64_t days_away = CivilDays(next->year, next->month, next->day) - now;
  *age = next->year - born->year;
  if (days_away >= days || *age < 0) return false;  // not yet born on that day: a future date
  *away = static_cast<int>(days_away);
  return true;
}

}  // namespace

// The results point into `records`, which must outlive them and must not be resized meanwhile.
std::vector<ComingBirthday> ComingBirthdays(const std::vector<BookRecord>& records,
                                            platform::Date today, int days) {
  std::vector<ComingBirthday> out;
  int64_t now = CivilDays(today.year, today.month, today.day);
  for (const BookRecord& r : records) {
    ComingBirthday b{&r, {}, {}, 0, 0};
    if (!NextBirthday(r.record.BIRTHDATE, today, now, days, &b.born, &b.next, &b.days_away,
                      &b.age)) {
      continue;
    }
    out.push_back(b);
  }
  // Stable, so that records with the same day and names keep the order in which they were given.
  std::stable_sort(out.begin(), out.end(), [](const ComingBirthday& a, const ComingBirthday& b) {
    if (a.days_away != b.days_away) return a.days_away < b.days_away;
    auto key = [](const ComingBirthday& c) {
      return std::string(store::View(c.record->record.LNAME)) +
             std::string(store::View(c.record->record.FNAME));
    };
    return key(a) < key(b);
  });
  return out;
}

BirthdayList::BirthdayList(platform::Date today, int days)
    : today_(today), now_(CivilDays(today.year, today.month, today.day)), days_(days) {}

void BirthdayList::Offer(uint32_t record, const uint8_t data[store::kRecordData],
                         uint32_t ordinal) {
  // The birth date is stored low byte first at offset 110. Assembling it by shifts gives the same
  // value on any host, and the unsigned casts keep the top byte from overflowing a signed int.
  const auto birth_date = static_cast<int32_t>(
      static_cast<uint32_t>(data[110]) | static_cast<uint32_t>(data[111]) << 8 |
      static_cast<uint32_t>(data[112]) << 16 | static_cast<uint32_t>(data[113]) << 24);
  platform::Date born, next;
  int away = 0, age = 0;
  // Filters before anything is stored, so a record out of range takes no memory.
  if (!NextBirthday(birth_date, today_, now_, days_, &born, &next, &away, &age)) return;
  Entry k;
  // Clears the padding too: the 73-byte head is followed by a 4-byte field, and the gap would
  // otherwise hold leftover bytes when entries are written out.
  std::memset(&k, 0, sizeof k);
  std::memcpy(k.head.data(), data, kHeadBytes);
  k.birth_date = birth_date;
  k.record = record;
  k.ordinal = ordinal;
  k.days_away = away;
  kept_.push_back(k);
}

bool BirthdayList::LessByKey(const Entry& a, const Entry& b) {
  // Where each stands in the listing: blank keys first, by number, then by key value and number.
  uint8_t da[store::kRecordData] = {}, db[store::kRecordData] = {};
  // The key functions take a whole record, so the head is set into a zeroed one.
  std::memcpy(da, a.head.data(), kHeadBytes);
  std::memcpy(db, b.head.data(), kHeadBytes);
  const store::KeyDecl& key = store::DeclOf(store::Key::BY_LNAME);
  // A record counts as keyed if its key isn't blank or if the key enters blanks as well.
  auto keyed = [&key](const uint8_t* d) {
    return (key.attributes & store::kKeyBlanksEntered) != 0 || !store::IsBlankKey(key, d);
  };
  const bool ka = keyed(da), kb = keyed(db);
  if (ka != kb) return !ka;
  if (ka) {
    const store::KeyValue va = store::MakeKeyValue(key, da), vb = store::MakeKeyValue(key, db);
    if (va != vb) return va < vb;
  }
  return a.record < b.record;
}

bool BirthdayList::Before(const Entry& a, const Entry& b, bool by_ordinal) {
  if (a.days_away != b.days_away) return a.days_away < b.days_away;
  auto names = [](const Entry& k) {
    return std::string_view(reinterpret_cast<const char*>(k.head.data()), 30);
  };
  // Names are compared as raw bytes with their padding, without regard to language or case rules.
  if (int c = names(a).compare(names(b)); c != 0) return c < 0;
  return by_ordinal ? a.ordinal < b.ordinal : LessByKey(a, b);
}

void BirthdayList::Sort(bool by_ordinal) {
  // An unstable sort is enough, because Before ends on the ordinal or the record number, which
  // settles ties between different records.
  std::sort(kept_.begin(), kept_.end(),
            [by_ordinal](const Entry& a, const Entry& b) { return Before(a, b, by_ordinal); });
}

ComingBirthday BirthdayList::Decode(const Entry& k, BookRecord* record) const {
  uint8_t data[store::kRecordData];
  // Blanks stand in for the bytes that weren't kept, so the other fields decode as blank. The
  // birth date lies beyond the head and is put back separately, low byte first as Offer read it.
  std::memset(data, ' ', sizeof data);
  std::memcpy(data, k.head.data(), kHeadBytes);
  for (int b = 0; b < 4; ++b)
    data[110 + b] = static_cast<uint8_t>(static_cast<uint32_t>(k.birth_date) >> (8 * b));
  *record = BookRecord();
  record->number = static_cast<int32_t>(k.record);
  store::DecodeRecord(data, &record->record);
  // The result points at the caller's `record`, so decoding another entry into the same one
  // changes this birthday's names too.
  ComingBirthday b{record, {}, {}, 0, 0};
  // The return value isn't needed: the entry passed this same test in Offer, provided the list has
  // the same day and range.
  NextBirthday(k.birth_date, today_, now_, days_, &b.born, &b.next, &b.days_away, &b.age);
  return b;
}

std::string BirthdayCalendarBegin() {
  return FoldLine("BEGIN:VCALENDAR") + FoldLine("VERSION:2.0") +
         FoldLine("PRODID:-//rollbook//rollbook-tool//EN") + FoldLine("CALSCALE:GREGORIAN");
}

std::string BirthdayEvent(const ComingBirthday& b, const RecordUids& uids, platform::Date today) {
  std::string out;
  auto line = [&out](const std::string& text) { out += FoldLine(text); };
  const BookRecord& r = *b.record;
  const std::string name = FullName(r.record);
  line("BEGIN:VEVENT");
  std::string uid;
  uids.Append(r, &uid);
  // The suffix gives the event an identity apart from the record's own UID, and the same record
  // UID always yields the same event UID.
  line("UID:" + NameUuid(kRecordNamespace, uid + "#birthday"));
  line("DTSTAMP:" + DateText(today, 0) + "T000000Z");
  line("DTSTART;VALUE=DATE:" + DateText(b.born, 0));
  // A plain yearly rule starting on 29 February would skip the years without that day. The last
  // day of February matches what BirthdayIn picks.
  if (b.born.month == 2 && b.born.day == 29) {
    line("RRULE:FREQ=YEARLY;BYMONTH=2;BYMONTHDAY=-1");
  } else {
    line("RRULE:FREQ=YEARLY");
  }
  line("SUMMARY:" + EscapeText("Birthday: " + name));
  line("DESCRIPTION:" + EscapeText("Born " + DateText(b.born, '-')));
  line("TRANSP:TRANSPARENT");
  line("END:VEVENT");
  return out;
}

std::string BirthdayCalendarEnd() { return FoldLine("END:VCALENDAR"); }

std::string WriteBirthdayCalendar(const std::vector<ComingBirthday>& birthdays,
                                  std::string_view data_path, platform::Date today) {
  // Built once and shared by all the events.
  const RecordUids uids(data_path);
  std::string out = BirthdayCalendarBegin();
  for (const ComingBirthday& b : birthdays) out += BirthdayEvent(b, uids, today);
  return out + BirthdayCalendarEnd();
}

}  // namespace rollbook::tools
