// Declared reports and the engine that prints them.
//
// A report is a page layout made of sections. A section is a ready-made piece of printer text
// (carriage returns, line feeds and form feeds included: the engine adds no line ends of its own)
// with slots where values go; the number of lines it advances the paper is the number of line
// feeds in it. Slots:
//
//   stored     a text whose storage is the slot itself: the procedure assigns it through
//              stored(slot) and it keeps its value until assigned again
//   copy       a variable's text, cut or padded with blanks to the slot's width
//   formatted  a variable through a display format, padded to the slot's width; a value wider than
//              its slot (a page number past 999) is printed in full
//   pictured   a variable through a display format of the slot's width exactly, written straight
//              into the slot's bytes (a phone number)
//
// Copy, formatted and pictured slots are filled each time their section is printed: the text is
// copied whole into the report's send buffer and the slots are written over it, so that copy and
// pictured slots cost no allocation.
//
// Pages: OPEN_REPORT prints the first page header. A body section that does not fit in the page
// length (body lines between header and footer; 0: no paging) ends the page (a carriage return,
// line feeds up to the page length, the footer) and starts another. A section that exactly fills
// the page still goes on it.
//
// Every page end and every close flushes the printer, so that a destination sees whole pages as
// they are done. A failed printer write keeps the device's error number in error() and stops the section being
// printed; a failed page end also stops the start of the next page and the section.
#ifndef ROLLBOOK_REPORTS_REPORT_H_
#define ROLLBOOK_REPORTS_REPORT_H_

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/printer.h"

namespace rollbook::reports {

inline constexpr char kCR = '\r';
inline constexpr char kLF = '\n';
inline constexpr char kFF = '\f';

class Report;

class Section {
 public:
  Section(const Section&) = delete;
  Section& operator=(const Section&) = delete;

  // ---- Declaring the text, front to back ----
  // Bytes sent as they are.
  Section& Bytes(std::string_view bytes);
  Section& Blanks(int count);
  // A printed line of `columns` blanks; the column of a slot or literal below counts from 1 at the
  // start of the line last begun.
  Section& Line(int columns);
  // A literal text of the layout (a stored slot that keeps its text).
  Section& Literal(int column, std::string_view text);
  // A stored slot; returns its number for stored().
  int Stored(int column, int width);
  Section& Copy(int column, int width, std::function<std::string_view()> source);
  Section& Formatted(int column, int width, std::function<std::string()> format);
  // `picture` writes all of the span it is given (the slot, `width` bytes).
  Section& Pictured(int column, int width, std::function<void(std::span<char>)> picture);

  // The storage of a stored slot. Valid once the section is declared in full.
  std::span<char> stored(int slot);

  int lines() const { return lines_; }
  Report& report() const { return report_; }
  // The text with its copy, formatted and pictured slots filled.
  std::string Fill() const;
  // The same, appended to `out`.
  void AppendTo(std::string& out) const;

 private:
  friend class Report;
  explicit Section(Report& report) : report_(report) {}

  struct Slot {
    size_t offset;
    size_t width;
    std::function<std::string_view()> copy;
    std::function<std::string()> format;
    std::function<void(std::span<char>)> picture;
  };  // a stored slot has none of the three
  size_t Place(int column, int width) const;
  void Add(Slot slot);

  Report& report_;
  std::string text_;
  size_t line_start_ = 0;
  int line_columns_ = 0;
  int lines_ = 0;
  std::vector<Slot> slots_;     // in the order declared; numbered from 0
  std::vector<size_t> filled_;  // the copy, formatted and pictured slots, front to back
};

class Report {
 public:
  // `page_length` 0: no paging. The counters may be null.
  Report(platform::Printer* printer, int page_length, int16_t* line_counter, int16_t* page_counter);
  Report(const Report&) = delete;
  Report& operator=(const Report&) = delete;

  Section& DeclareHeader();
  Section& DeclareFooter();
  Section& DeclareSection();

  // OPEN_REPORT, PRINT_SECTION, CLOSE_REPORT.
  void Open();
  void Print(Section& section);
  void Close();

  bool is_open() const { return open_; }
  // Body lines used on the current page.
  int used_lines() const { return used_; }
  // The print device's error number from the last operation; 0 when it went through.
  int error() const { return error_; }
  int page_length() const { return page_length_; }

 private:
  bool StartPage();
  bool EndPage();
  bool Send(std::string_view bytes);
  bool Flush();
  void AddLines(int n);

  platform::Printer* printer_;
  int page_length_;
  int16_t* line_counter_;
  int16_t* page_counter_;
  Section* header_ = nullptr;
  Section* footer_ = nullptr;
  std::vector<std::unique_ptr<Section>> sections_;
  std::string out_;  // the bytes of the section being sent; its storage is kept from line to line
  bool open_ = false;
  int used_ = 0;
  int error_ = 0;
};

inline void OPEN_REPORT(Report& report) { report.Open(); }
// Opens the section's report first when it is closed.
inline void PRINT_SECTION(Section& section) { section.report().Print(section); }
inline void CLOSE_REPORT(Report& report) { report.Close(); }

}  // namespace rollbook::reports

#endif  // ROLLBOOK_REPORTS_REPORT_H_
