#include "tools/contacts/birthdays.h"

#include <algorithm>
#include <cstdio>

#include "tools/contacts/content_line.h"
#include "tools/contacts/uid.h"

namespace rollbook::tools {
namespace {

bool Leap(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

platform::Date BirthdayIn(const platform::Date& born, int year) {
  if (born.month == 2 && born.day == 29 && !Leap(year)) return {year, 2, 28};
  return {year, born.month, born.day};
}

std::string DateText(const platform::Date& d, const char* format) {
  char text[16];
  std::snprintf(text, sizeof text, format, d.year, d.month, d.day);
  return text;
}

}  // namespace

int64_t CivilDays(int year, int month, int day) {
  // Howard Hinnant's days_from_civil.
  int64_t y = year - (month <= 2 ? 1 : 0);
  int64_t era = (y >= 0 ? y : y - 399) / 400;
  int64_t yoe = y - era * 400;
  int64_t doy = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
  int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

std::vector<ComingBirthday> ComingBirthdays(const std::vector<BookRecord>& records,
                                            platform::Date today, int days) {
  std::vector<ComingBirthday> out;
  int64_t now = CivilDays(today.year, today.month, today.day);
  for (const BookRecord& r : records) {
    if (r.record.BIRTHDATE == 0) continue;
    auto born = platform::DateOfDay(r.record.BIRTHDATE);
    if (!born) continue;
    platform::Date next = BirthdayIn(*born, today.year);
    if (CivilDays(next.year, next.month, next.day) < now) next = BirthdayIn(*born, today.year + 1);
    int64_t away = CivilDays(next.year, next.month, next.day) - now;
    int age = next.year - born->year;
    if (away >= days || age < 0) continue;  // not yet born on that day: a date in the future
    out.push_back({&r, *born, next, static_cast<int>(away), age});
  }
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

std::string WriteBirthdayCalendar(const std::vector<ComingBirthday>& birthdays,
                                  std::string_view data_path, platform::Date today) {
  std::string out;
  auto line = [&out](const std::string& text) { out += FoldLine(text); };
  line("BEGIN:VCALENDAR");
  line("VERSION:2.0");
  line("PRODID:-//rollbook//rollbook-tool//EN");
  line("CALSCALE:GREGORIAN");
  for (const ComingBirthday& b : birthdays) {
    const BookRecord& r = *b.record;
    std::string last = FieldUtf8(r.record.LNAME), first = FieldUtf8(r.record.FNAME);
    std::string name = first.empty() ? last : last.empty() ? first : first + " " + last;
    line("BEGIN:VEVENT");
    line("UID:" + NameUuid(kRecordNamespace, RecordUid(data_path, r) + "#birthday"));
    line("DTSTAMP:" + DateText(today, "%04d%02d%02d") + "T000000Z");
    line("DTSTART;VALUE=DATE:" + DateText(b.born, "%04d%02d%02d"));
    if (b.born.month == 2 && b.born.day == 29) {
      line("RRULE:FREQ=YEARLY;BYMONTH=2;BYMONTHDAY=-1");
    } else {
      line("RRULE:FREQ=YEARLY");
    }
    line("SUMMARY:" + EscapeText("Birthday: " + name));
    line("DESCRIPTION:" + EscapeText("Born " + DateText(b.born, "%04d-%02d-%02d")));
    line("TRANSP:TRANSPARENT");
    line("END:VEVENT");
  }
  line("END:VCALENDAR");
  return out;
}

}  // namespace rollbook::tools
