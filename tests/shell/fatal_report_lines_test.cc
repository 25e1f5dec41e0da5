/*
 * Compares the text of the fatal report with tables of expected lines: one test varies the time
 * and reads only the first line, the other keeps the time fixed and varies the error number and
 * the DOS status.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "shell/fatal_report.h"

namespace rollbook {
namespace {

using platform::DateTime;
using platform::IoStatus;

struct StampCase {
  DateTime now;
  const char* first_line;
};

// Month and hour are padded with a blank to two places, day and minute with a zero, and the year
// keeps its last two digits: 13:05 becomes " 1:05 PM", while 12:00 stays 12 PM.
TEST(FatalReportLines, DateAndTwelveHourTime) {
  const StampCase cases[] = {
      {{2026, 3, 5, 10, 7}, "TAMARIN 1.0  3/05/26 10:07 AM"},
      {{2026, 11, 25, 13, 5}, "TAMARIN 1.0 11/25/26  1:05 PM"},
      {{1999, 12, 31, 23, 59}, "TAMARIN 1.0 12/31/99 11:59 PM"},
      {{2000, 1, 1, 12, 0}, "TAMARIN 1.0  1/01/00 12:00 PM"},
      {{2026, 7, 4, 0, 30}, "TAMARIN 1.0  7/04/26  0:30 AM"},  // hours 0 to 11 unchanged
      {{2026, 7, 4, 11, 59}, "TAMARIN 1.0  7/04/26 11:59 AM"},
  };
  for (const StampCase& c : cases) {
    EXPECT_EQ(FatalReportLines(36, "x", c.now, {})[0], c.first_line);
  }
}

struct CodeCase {
  int error;
  IoStatus dos;
  const char* error_line;
  const char* dos_line;
};

TEST(FatalReportLines, ErrorAndDosLines) {
  const CodeCase cases[] = {
      {36, {0, 0}, "ERROR CODE:36 INVALID DATA FILE", "DOS ERROR :0 "},
      {36, {5, 13}, "ERROR CODE:36 INVALID DATA FILE", "DOS ERROR :5 ACCESS DENIED"},
      // The same number as the error: not repeated.
      {5, {5, 13}, "ERROR CODE:5 ACCESS DENIED", "DOS ERROR :0 "},
      // A lock held by another process.
      {5, {32, 11}, "ERROR CODE:5 ACCESS DENIED", "DOS ERROR :32 SHARING VIOLATION"},
      {38, {31, 5}, "ERROR CODE:38 INVALID KEY FILE", "DOS ERROR :31 UNKNOWN DOS ERROR"},
      {38, {18, 0}, "ERROR CODE:38 INVALID KEY FILE", "DOS ERROR :18 NO MORE FILES"},
      {73, {0, 0}, "ERROR CODE:73 ** INTERNAL ERROR **", "DOS ERROR :0 "},
      {72, {0, 0}, "ERROR CODE:72 RUN TIME HALT", "DOS ERROR :0 "},
  };
  for (const CodeCase& c : cases) {
    std::vector<std::string> lines =
        FatalReportLines(c.error, "/home/ann/ADDRES.DAT :5", {2026, 3, 5, 10, 7}, c.dos);
    // Must be an ASSERT, since the lines below index up to 3 and a shorter vector would be read
    // past its end.
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[1], "/home/ann/ADDRES.DAT :5");
    EXPECT_EQ(lines[2], c.error_line);
    // Error and DOS number together name the failing row, as 36, 5 and 38 each appear twice.
    EXPECT_EQ(lines[3], c.dos_line) << c.error << "/" << c.dos.dos;
  }
}

}  // namespace
}  // namespace rollbook
