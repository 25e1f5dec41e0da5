// rollbook-tool birthdays [--days N] [--ics FILE] [DIR]: the birthdays of the next N days.
#include <ostream>
#include <string>

#include "platform/day_number.h"
#include "store/file_name.h"
#include "tools/commands/commands.h"
#include "tools/contacts/birthdays.h"
#include "tools/contacts/book_record.h"
#include "tools/session/cli.h"
#include "tools/session/coming_birthdays.h"
#include "tools/session/file_set.h"
#include "tools/session/output.h"
#include "tools/session/tool_env.h"
#include "tools/text/visible_text.h"

namespace rollbook::tools {
namespace {

constexpr const char* kHelp =
    "Usage: rollbook-tool birthdays [--days N] [--ics FILE] [DIR]\n"
    "Lists the birthdays of the next N days (30; today is the first of them), nearest first,\n"
    "with the age reached.\n"
    "\n"
    "  --days N     look N days ahead, 1 to 36600 (--days 366 lists every birthday)\n"
    "  --ics FILE   also write them to FILE as yearly events (iCalendar, RFC 5545)\n";

// The limit is also written out in the help text and the error message, and its five digits match
// the length test in RunBirthdays; change them together.
constexpr int kMaxDays = 36600;

// Checks --days before touching a file, collects the birthdays once, then goes through the list
// once for the lines and, with --ics, again for the calendar.
int RunBirthdays(const ParsedArgs& parsed, ToolEnv& env) {
  if (parsed.positional.size() > 1) return UsageError(env, "birthdays", "too many arguments");
  int days = 30;
  if (parsed.Has("days")) {
    const std::string text = parsed.Get("days");
    // Five digits at most keep std::stoi within int. Empty text, a sign or a letter gives 0, which
    // the range test below rejects with the same message; "00030" is accepted as 30.
    bool digits = !text.empty() && text.size() <= 5 &&
                  text.find_first_not_of("0123456789") == std::string::npos;
    days = digits ? std::stoi(text) : 0;
    if (days < 1 || days > kMaxDays) {
      return UsageError(env, "birthdays", "--days takes a number from 1 to 36600");
    }
  }
  std::string dir = parsed.positional.empty() ? "." : parsed.positional[0];
  // Read once, so that the list and the calendar agree on the day even when midnight passes during
  // the run.
  platform::DateTime now = env.clock.Now();
  platform::Date today{now.year, now.month, now.day};

  Status listed = Guard([&]() -> Status {
    OpenedSet set;
    if (Status opened = OpenForReading(env, dir, &set); !opened.ok()) return opened;
    ComingBirthdayList list(env.files, store::WithExtension(set.file->data_path(), ".BDY"), today,
                            days);
    if (Status collected = list.Collect(*set.file); !collected.ok()) return collected;
    // The lines, then the calendar, written as the list is read: one record decoded at a time.
    std::string line;
    Status lines = list.ForEach([&](const ComingBirthday& b) {
      std::string when = b.days_away == 0   ? "today"
                         : b.days_away == 1 ? "tomorrow"
                                            : "in " + std::to_string(b.days_away) + " days";
      // The name is made printable only when it is added to the line below.
      const std::string name = SortName(b.record->record);
      line.clear();
      AppendDate(b.next, '-', &line);
      line += "  ";
      line += when;
      // Pads to 12 columns with at least one space: "today" gets 7, "in 30 days" gets 2, and "in
      // 10000 days", already 13 long, gets 1 and pushes the name right.
      line.append(when.size() < 12 ? 12 - when.size() : 1, ' ');
      line += VisibleText(name);
      line += ", ";
      line += std::to_string(b.age);
      line += '\n';
      // Lines go out as they are made, so a later failure with the calendar leaves the listing
      // already printed.
      env.out << line;
    });
    if (!lines.ok()) return lines;
    if (parsed.Has("ics")) {
      ResultOutput ics;
      if (Status opened = ics.Open(env, parsed.Get("ics")); !opened.ok()) return opened;
      // The calendar's UIDs are set up from the data file's path, as export does for its cards.
      const RecordUids uids(set.file->data_path());
      ics.Write(BirthdayCalendarBegin());
      Status read =
          list.ForEach([&](const ComingBirthday& b) { ics.Write(BirthdayEvent(b, uids, today)); });
      if (!read.ok()) return read;
      ics.Write(BirthdayCalendarEnd());
      // The result of closing becomes the command's, so a calendar that could not be finished
      // makes the command fail.
      return ics.Close();
    }
    return {};
  });
  return listed.ok() ? kExitOk : Fail(env, listed.failure());
}

}  // namespace

Command BirthdaysCommand() {
  // "days" takes free text, so its completion is empty; "ics" leaves that argument out and gets
  // the default, file names.
  return {.name = "birthdays",
          .options = {{"days", 0, true, ""}, {"ics", 0, true}},
          .synopsis = "birthdays [--days N] [--ics FILE]",
          .summary = "birthdays in the next N days (30)",
          .help = kHelp,
          .run = RunBirthdays};
}

}  // namespace rollbook::tools
