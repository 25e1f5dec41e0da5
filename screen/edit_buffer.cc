/*
 * Typing and deleting work on slot indexes that at() maps to text positions, so characters shift
 * across a pattern's fixed ones, which stay put. cursor_ is kept within 0 .. slots(), and the
 * methods that touch a slot test it first.
 */
#include "screen/edit_buffer.h"

#include <algorithm>
#include <utility>

namespace rollbook::screen {

std::vector<int> SlotsOf(std::string_view pattern, int width) {
  std::vector<int> slots;
  for (int i = 0; i < width; ++i)
    if (pattern.empty() || pattern[static_cast<size_t>(i)] == '#') slots.push_back(i);
  return slots;
}

EditBuffer::EditBuffer(std::string text, std::vector<int> slots)
    : text_(std::move(text)), slots_(std::move(slots)) {
  // An empty pattern makes every index a slot.
  if (slots_.empty()) slots_ = SlotsOf({}, static_cast<int>(text_.size()));
}

int EditBuffer::position() const {
  const int n = slots();
  if (n == 0) return 0;
  if (cursor_ < n) return slots_[static_cast<size_t>(cursor_)];
  // In "(###)###-####" the last slot is 12, so a full field gives 13.
  return slots_[static_cast<size_t>(n - 1)] + 1;
}

bool EditBuffer::Type(char ch, bool insert) {
  const int n = slots();
  if (cursor_ >= n || (insert && at(n - 1) != ' ')) return false;
  // Runs from the right so nothing is overwritten before it is copied: "12 " becomes "112", then
  // `ch` lands.
  if (insert)
    for (int j = n - 1; j > cursor_; --j) at(j) = at(j - 1);
  at(cursor_++) = ch;
  return true;
}

bool EditBuffer::Backspace() {
  if (cursor_ == 0) return false;
  --cursor_;
  Delete();
  return true;
}

void EditBuffer::Delete() {
  const int n = slots();
  if (cursor_ >= n) return;
  for (int j = cursor_; j < n - 1; ++j) at(j) = at(j + 1);
  at(n - 1) = ' ';
}

void EditBuffer::Left() {
  if (cursor_ > 0) --cursor_;
}

void EditBuffer::Right() {
  if (cursor_ < slots()) ++cursor_;
}

void EditBuffer::End() {
  cursor_ = slots();
  while (cursor_ > 0 && at(cursor_ - 1) == ' ') --cursor_;
}

void EditBuffer::MoveTo(int k) { cursor_ = std::clamp(k, 0, slots()); }

void EditBuffer::Replace(std::string text, int cursor) {
  text_ = std::move(text);
  // The slots stay as they were, so the new text must still cover them.
  MoveTo(cursor);
}

}  // namespace rollbook::screen
