/*
 * Turns a fatal store error into report lines, shows them, appends them to a dump file and ends
 * the process with code 255. Fatal fixes the order: system error and time are read once, the lines
 * are built, the pieces cut for the box are scrolled in, the uncut lines go to the dump, and the
 * tail of the report is shown again for a last key. ShowLines and WaitForKey draw into the
 * screen's frame and then present it.
 */
#include "shell/fatal_report.h"

#include <sys/utsname.h>

#include <cstdio>
#include <memory>

#include "program/version.h"
#include "shell/error_box.h"
#include "store/errors.h"

namespace rollbook {
namespace {

constexpr int kTop = 8, kLeft = 10, kBottom = 19, kRight = 72;
constexpr int kTitleRow = 9, kFirstLineRow = 10, kLastLineRow = 17, kPromptRow = 18;
constexpr int kLineCol = 12, kLineWidth = 59;  // columns 12-70
constexpr int kLinesPerPause = kLastLineRow - kFirstLineRow + 1;
static_assert(kLinesPerPause == 8);

constexpr int kDosSharingViolation = 32;
constexpr int kHighestDosError = 18;

std::string Format(const char* format, auto... args) {
  // Sized first, so that a long path is kept whole.
  int n = std::snprintf(nullptr, 0, format, args...);
  if (n <= 0) return {};
  // The count from snprintf leaves out the terminating zero, so the buffer needs one byte more,
  // which resize then drops.
  std::string out(static_cast<size_t>(n) + 1, '\0');
  std::snprintf(out.data(), out.size(), format, args...);
  out.resize(static_cast<size_t>(n));
  return out;
}

// The report lines cut into pieces that fit the box; the dump file gets them whole.
std::vector<std::string> ScreenLines(const std::vector<std::string>& lines) {
  std::vector<std::string> out;
  for (const std::string& line : lines) {
    // The cutting loop makes no piece from an empty line, so its blank row is added here.
    if (line.empty()) out.emplace_back();
    // A line of 130 characters gives pieces of 59, 59 and 12.
    for (size_t at = 0; at < line.size(); at += kLineWidth)
      out.push_back(line.substr(at, kLineWidth));
  }
  return out;
}

const char* ModeText(platform::OpenMode mode) {
  return mode == platform::OpenMode::kReadOnly ? "read-only"
                                               : "read and write, others denied writing";
}

}  // namespace

std::vector<std::string> FatalReportLines(int error, const std::string& text,
                                          const platform::DateTime& now, platform::IoStatus dos) {
  int hour = now.hour;
  const char* half = "AM";
  if (hour >= 12) {
    half = "PM";
    if (hour > 12) hour -= 12;
  }
  // The month is padded with a blank, day and year with a zero: 5 March 2026 gives " 3/05/26".
  std::string stamp = Format("%2u/%02u/%02u", static_cast<unsigned>(now.month),
                             static_cast<unsigned>(now.day), static_cast<unsigned>(now.year % 100));
  std::string time = Format("%2d:%02d %s", hour, now.minute, half);
  std::string version(kVersionText);

  std::vector<std::string> lines;
  lines.push_back(Format("%s %s %s %s", "TAMARIN", version.c_str(), stamp.c_str(), time.c_str()));
  lines.push_back(text);
  std::string error_text(error > store::kHighestErrorNumber ? "** INTERNAL ERROR **"
                                                            : store::ErrorText(error));
  lines.push_back(Format("ERROR CODE:%d %s", error, error_text.c_str()));

  // The order of the tests matters: 32 is above kHighestDosError and would otherwise read as
  // unknown. A code equal to `error` is printed as 0 with no text, so error 5 with code 5 gives
  // "DOS ERROR :0 ".
  int code = dos.dos;
  std::string dos_text;
  if (code == kDosSharingViolation) {
    dos_text = "SHARING VIOLATION";
  } else if (code == error) {
    code = 0;
  } else if (code > kHighestDosError) {
    dos_text = "UNKNOWN DOS ERROR";
  } else {
    dos_text = store::ErrorText(code);
  }
  lines.push_back(Format("DOS ERROR :%d %s", code, dos_text.c_str()));
  return lines;
}

void FatalReport::Fatal(int error, const std::string& text) {
  // A failure while the report itself is on its way out (closing the files) ends at once.
  if (reporting_) EndProgram(*os_.process, 255);
  // Set before any other work, so that a second call finds it; it is not cleared, since Fatal does
  // not return.
  reporting_ = true;

  // The last system error belongs to the failure; take it before anything else touches a file.
  platform::IoStatus dos = os_.files->last_error();
  // One reading serves both the screen and the dump, so their times agree.
  platform::DateTime now = os_.clock->Now();
  std::vector<std::string> lines = FatalReportLines(error, text, now, dos);
  std::vector<std::string> shown = ScreenLines(lines);

  ShowLines(shown);
  if (!AppendDump(lines, now)) {
    // Someone put a link (or a FIFO, a device) in the dump's place: the report stays off it.
    std::string refused = std::string(kDumpFileName) + " not written: a link or not a regular file";
    shown.push_back(refused);
    ShowLines({refused});
  }

  // Once more, the whole report, and a last key.
  ShowLines({});
  platform::Frame& frame = screen_.frame();
  // Only the last eight pieces fit. They are set against row 17: four pieces start at row 14,
  // while ten lose the first two and start at row 10.
  size_t first = shown.size() > kLinesPerPause ? shown.size() - kLinesPerPause : 0;
  int row = kLastLineRow - static_cast<int>(shown.size() - first) + 1;
  for (size_t i = first; i < shown.size(); ++i) {
    PutText(frame, row++, kLineCol, shown[i], kErrorBoxColour);
  }
  // WaitForKey also presents the frame, which brings the lines just written to the display.
  WaitForKey();
  EndProgram(*os_.process, 255);
}

void FatalReport::ShowLines(const std::vector<std::string>& lines) {
  platform::Frame& frame = screen_.frame();
  DrawErrorBox(frame, kTop, kLeft, kBottom, kRight);
  PutText(frame, kTitleRow, CentredColumn("Program Halt", kLeft, kRight), "Program Halt",
          kErrorBoxColour);
  frame.cursor_visible = false;
  for (size_t i = 0; i < lines.size(); ++i) {
    // Rows are copied from the top down, so each is read before it is overwritten; the oldest line
    // leaves at row 10.
    for (int row = kFirstLineRow; row < kLastLineRow; ++row) {
      for (int col = kLineCol; col < kLineCol + kLineWidth; ++col) {
        frame.at(row, col) = frame.at(row + 1, col);
      }
    }
    // After the shift row 17 still holds the previous line, whose end would show behind a shorter
    // one.
    PutText(frame, kLastLineRow, kLineCol, std::string(kLineWidth, ' '), kErrorBoxColour);
    PutText(frame, kLastLineRow, kLineCol, lines[i], kErrorBoxColour);
    // There is no pause after the last line: eight lines give none, ten give one after the eighth.
    if ((i + 1) % kLinesPerPause == 0 && i + 1 < lines.size()) {
      WaitForKey();
      PutText(frame, kPromptRow, kLineCol, std::string(kLineWidth, ' '), kErrorBoxColour);
    }
  }
  screen_.Present();
}

int FatalReport::WaitForKey() {
  static constexpr std::string_view kPrompt = "Press any key to continue";
  platform::Frame& frame = screen_.frame();
  PutText(frame, kPromptRow, CentredColumn(kPrompt, kLeft, kRight), kPrompt, kErrorBoxColour);
  screen_.Present();
  return screen_.ReadRawKey();
}

bool FatalReport::AppendDump(const std::vector<std::string>& lines, const platform::DateTime& now) {
  platform::FileSystem& files = *os_.files;
  std::vector<platform::OpenFileInfo> open = files.OpenFiles();

  std::string dump;
  for (const std::string& line : lines) dump += line + "\n";
  utsname machine{};
  // When uname fails, the report goes without its machine line.
  if (uname(&machine) == 0) {
    dump += Format("Machine   : %s %s %s %s\n", machine.sysname, machine.nodename, machine.release,
                   machine.machine);
  }
  dump += Format("Time      : %04d-%02d-%02d %02d:%02d:%02d.%02d\n", now.year, now.month, now.day,
                 now.hour, now.minute, now.second, now.hundredths);
  dump += Format("Open files: %zu\n", open.size());
  for (const platform::OpenFileInfo& file : open) {
    dump += Format("  %s  %llu bytes  %s\n", file.path.c_str(),
                   static_cast<unsigned long long>(file.size), ModeText(file.mode));
  }
  // A blank line parts this report from the next one appended.
  dump += "\n";

  // A dump that cannot be written is left out; it must not bring up the critical-error prompt.
  files.set_critical_handler(nullptr);
  return !platform::IsNotARegularFile(files.AppendPrivate(files.FullPath(kDumpFileName), dump));
}

}  // namespace rollbook
