#include "reports/report.h"

#include <algorithm>
#include <stdexcept>

namespace rollbook::reports {
namespace {

constexpr int kInvalidHandle = 6;  // no printer to write to

}  // namespace

// ---- Section ----

Section& Section::Bytes(std::string_view bytes) {
  text_.append(bytes);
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
  if (column < 1 || width < 1 || column + width - 1 > line_columns_) {
    throw std::logic_error("report slot outside its line");
  }
  return line_start_ + static_cast<size_t>(column - 1);
}

Section& Section::Literal(int column, std::string_view text) {
  size_t at = Place(column, static_cast<int>(text.size()));
  text_.replace(at, text.size(), text);
  return *this;
}

int Section::Stored(int column, int width) {
  slots_.push_back({Place(column, width), width, nullptr, false});
  return static_cast<int>(slots_.size()) - 1;
}

Section& Section::Copy(int column, int width, std::function<std::string_view()> source) {
  slots_.push_back({Place(column, width), width,
                    [source = std::move(source)] { return std::string(source()); }, true});
  return *this;
}

Section& Section::Formatted(int column, int width, std::function<std::string()> format) {
  slots_.push_back({Place(column, width), width, std::move(format), false});
  return *this;
}

std::span<char> Section::stored(int slot) {
  const Slot& s = slots_.at(static_cast<size_t>(slot));
  return std::span<char>(text_.data() + s.offset, static_cast<size_t>(s.width));
}

std::string Section::Fill() const {
  std::vector<const Slot*> order;
  for (const Slot& s : slots_) order.push_back(&s);
  std::sort(order.begin(), order.end(),
            [](const Slot* a, const Slot* b) { return a->offset < b->offset; });
  std::string out;
  out.reserve(text_.size());
  size_t pos = 0;
  for (const Slot* s : order) {
    out.append(text_, pos, s->offset - pos);
    const size_t width = static_cast<size_t>(s->width);
    if (!s->value) {
      out.append(text_, s->offset, width);
    } else {
      std::string value = s->value();
      if (s->cut || value.size() < width) value.resize(width, ' ');
      out += value;
    }
    pos = s->offset + width;
  }
  out.append(text_, pos, std::string::npos);
  return out;
}

// ---- Report ----

Report::Report(platform::Printer* printer, int page_length, int16_t* line_counter,
               int16_t* page_counter)
    : printer_(printer),
      page_length_(page_length),
      line_counter_(line_counter),
      page_counter_(page_counter) {}

Section& Report::DeclareSection() {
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

bool Report::Send(const std::string& bytes) {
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
  if (page_counter_) *page_counter_ = static_cast<int16_t>(*page_counter_ + 1);
  if (line_counter_) *line_counter_ = 1;
  if (header_ && !Send(header_->Fill())) return false;
  if (line_counter_) *line_counter_ = static_cast<int16_t>((header_ ? header_->lines() : 0) + 1);
  used_ = 0;
  return true;
}

bool Report::EndPage() {
  if (!footer_) return true;
  const int fill = page_length_ != 0 && used_ <= page_length_ ? page_length_ - used_ : 0;
  AddLines(fill);
  std::string bytes(1, kCR);
  bytes.append(static_cast<size_t>(fill), kLF);
  bytes += footer_->Fill();
  if (!Send(bytes)) return false;
  AddLines(footer_->lines());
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
  if (page_length_ != 0 && used_ + lines > page_length_) {
    if (used_ <= page_length_ && !EndPage()) return;
    if (!StartPage()) return;
  }
  if (!Send(section.Fill())) return;
  AddLines(lines);
  used_ += lines;
}

void Report::Close() {
  error_ = 0;
  if (!open_) return;
  if (EndPage()) Flush();
  open_ = false;
}

}  // namespace rollbook::reports
