/*
 * Builds report sections as text templates and prints them page by page. The declaring calls
 * append to a section's text and record where values go; Print decides whether the section fits,
 * ends and starts pages when it doesn't, and has AppendTo build the finished bytes in out_ before
 * Send passes them to the printer. Page breaks depend on used_ alone; the caller's line and page
 * counters are kept in step so that slots can show them. Sections must be declared in full before
 * they are printed or their stored slots are fetched.
 */
#include "reports/report.h"

#include <algorithm>
#include <stdexcept>
#include <utility>

namespace rollbook::reports {
namespace {

constexpr int kInvalidHandle = 6;  // no printer to write to

}  // namespace

// ---- Section ----

Section& Section::Bytes(std::string_view bytes) {
  text_.append(bytes);
  // Only line feeds advance the paper, so "\r\n\n\r" counts as 2 lines.
  lines_ += static_cast<int>(std::count(bytes.begin(), bytes.end(), kLF));
  return *this;
}

Section& Section::Blanks(int count) {
  text_.append(static_cast<size_t>(count), ' ');
  return *this;
}

Section& Section::Line(int columns) {
  line_start_ = text_.size();
  line_columns_ = columns;
  return Blanks(columns);
}

size_t Section::Place(int column, int width) const {
  // The last column is inclusive: on a 107-column line a slot at 78 of width 30 ends at 107 and
  // fits, while one at 79 throws.
  if (column < 1 || width < 1 || column + width - 1 > line_columns_) {
    throw std::logic_error("report slot outside its line");
  }
  return line_start_ + static_cast<size_t>(column - 1);
}

Section& Section::Literal(int column, std::string_view text) {
  size_t at = Place(column, static_cast<int>(text.size()));
  // The replacement has the same length, so offsets already recorded for slots stay right.
  text_.replace(at, text.size(), text);
  return *this;
}

void Section::Add(Slot slot) {
  slots_.push_back(std::move(slot));
  const Slot& added = slots_.back();
  // A stored slot's text lives in text_ itself, so there is nothing to fill at print time.
  if (!added.copy && !added.format && !added.picture) return;
  // filled_ is kept in offset order, whatever the order of declaration, because AppendTo shifts
  // later slots by the growth of earlier ones.
  auto at = std::upper_bound(filled_.begin(), filled_.end(), added.offset,
                             [this](size_t offset, size_t i) { return offset < slots_[i].offset; });
  filled_.insert(at, slots_.size() - 1);
}

int Section::Stored(int column, int width) {
  Add({Place(column, width), static_cast<size_t>(width), nullptr, nullptr, nullptr});
  // The number is the index in slots_, which copy, formatted and pictured slots also take up: a
  // stored slot declared after five others gets 5.
  return static_cast<int>(slots_.size()) - 1;
}

Section& Section::Copy(int column, int width, std::function<std::string_view()> source) {
  Add({Place(column, width), static_cast<size_t>(width), std::move(source), nullptr, nullptr});
  return *this;
}

Section& Section::Formatted(int column, int width, std::function<std::string()> format) {
  Add({Place(column, width), static_cast<size_t>(width), nullptr, std::move(format), nullptr});
  return *this;
}

Section& Section::Pictured(int column, int width, std::function<void(std::span<char>)> picture) {
  Add({Place(column, width), static_cast<size_t>(width), nullptr, nullptr, std::move(picture)});
  return *this;
}

std::span<char> Section::stored(int slot) {
  const Slot& s = slots_.at(static_cast<size_t>(slot));
  // The span points into text_, so appending to the section afterwards can move the storage and
  // leave it dangling.
  return std::span<char>(text_.data() + s.offset, s.width);
}

std::string Section::Fill() const {
  std::string out;
  AppendTo(out);
  return out;
}

void Section::AppendTo(std::string& out) const {
  // The buffer may already hold bytes, such as the line feeds EndPage puts before the footer, so
  // slot offsets count from here.
  const size_t base = out.size();
  out.append(text_);  // literals and stored slots are in place already
  size_t grown = 0;   // bytes by which formatted values wider than their slots moved the rest
  for (size_t i : filled_) {
    const Slot& s = slots_[i];
    const size_t at = base + s.offset + grown;
    if (s.picture) {
      s.picture(std::span<char>(out.data() + at, s.width));
      continue;
    }
    std::string formatted;
    std::string_view value;
    if (s.copy) {
      value = s.copy();
      value = value.substr(0, s.width);
    } else {
      formatted = s.format();
      value = formatted;
      if (value.size() > s.width) {
        // A 4-character value in a 3-column slot lengthens the text by 1, and every slot after it
        // is then written 1 byte further on.
        out.replace(at, s.width, value);
        grown += value.size() - s.width;
        continue;
      }
    }
    char* slot = out.data() + at;
    std::copy(value.begin(), value.end(), slot);
    std::fill(slot + value.size(), slot + s.width, ' ');
  }
}

// ---- Report ----

Report::Report(platform::Printer* printer, int page_length, int16_t* line_counter,
               int16_t* page_counter)
    : printer_(printer),
      page_length_(page_length),
      line_counter_(line_counter),
      page_counter_(page_counter) {}

Section& Report::DeclareSection() {
  // Each section has its own heap allocation, so references handed out survive growth of the
  // vector.
  sections_.push_back(std::unique_ptr<Section>(new Section(*this)));
  return *sections_.back();
}

Section& Report::DeclareHeader() {
  header_ = &DeclareSection();
  return *header_;
}

Section& Report::DeclareFooter() {
  footer_ = &DeclareSection();
  return *footer_;
}

bool Report::Send(std::string_view bytes) {
  if (printer_ == nullptr) {
    error_ = kInvalidHandle;
    return false;
  }
  platform::IoStatus status = printer_->Write(bytes);
  if (!status.ok()) {
    error_ = status.dos;
    return false;
  }
  return true;
}

void Report::AddLines(int n) {
  if (line_counter_) *line_counter_ = static_cast<int16_t>(*line_counter_ + n);
}

bool Report::StartPage() {
  // The counter goes up before the header is built, so a page number in the header is already the
  // new one.
  if (page_counter_) *page_counter_ = static_cast<int16_t>(*page_counter_ + 1);
  if (line_counter_) *line_counter_ = 1;
  if (header_) {
    out_.clear();
    header_->AppendTo(out_);
    if (!Send(out_)) return false;
  }
  // The first body line follows the header: a 4-line header gives 5.
  if (line_counter_) *line_counter_ = static_cast<int16_t>((header_ ? header_->lines() : 0) + 1);
  used_ = 0;
  return true;
}

bool Report::EndPage() {
  if (!footer_) return true;
  // With 50 of 53 lines used, 3 line feeds push the footer to its place; an unpaged report gets
  // none.
  const int fill = page_length_ != 0 && used_ <= page_length_ ? page_length_ - used_ : 0;
  AddLines(fill);
  out_.assign(1, kCR);
  out_.append(static_cast<size_t>(fill), kLF);
  footer_->AppendTo(out_);
  if (!Send(out_)) return false;
  AddLines(footer_->lines());
  // Counting the footer as well takes used_ past the page length, which tells Print that this page
  // is already ended.
  used_ = fill + footer_->lines() + used_;
  return Flush();
}

bool Report::Flush() {
  if (printer_ == nullptr) return true;
  platform::IoStatus status = printer_->Flush();
  if (!status.ok()) {
    error_ = status.dos;
    return false;
  }
  return true;
}

void Report::Open() {
  error_ = 0;
  if (open_) return;
  open_ = true;
  used_ = 0;
  if (line_counter_) *line_counter_ = 1;
  // StartPage raises this to 1 for the first page.
  if (page_counter_) *page_counter_ = 0;
  StartPage();
}

void Report::Print(Section& section) {
  error_ = 0;
  if (!open_) {
    Open();
    if (&section == header_) return;  // the opening printed it
  }
  if (&section == header_) {
    StartPage();
    return;
  }
  if (&section == footer_) {
    EndPage();
    return;
  }
  const int lines = section.lines();
  // At 52 of 53 lines a 1-line section still fits; at 53 it breaks the page, but a section without
  // line feeds does not.
  if (page_length_ != 0 && used_ + lines > page_length_) {
    // If an earlier header failed after its page was footed, used_ is still past the limit, so
    // only the new page is tried again and no second footer is printed.
    if (used_ <= page_length_ && !EndPage()) return;
    if (!StartPage()) return;
  }
  out_.clear();
  section.AppendTo(out_);
  if (!Send(out_)) return;
  AddLines(lines);
  used_ += lines;
}

void Report::Close() {
  error_ = 0;
  if (!open_) return;
  // EndPage returns early without flushing when there is no footer, so the flush here covers such
  // reports.
  if (EndPage()) Flush();
  open_ = false;
}

}  // namespace rollbook::reports
