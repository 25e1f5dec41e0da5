// ACCEPT and the form state around it: field selection, the visit history, trap keys and the
// auto-complete pass.
#include <algorithm>

#include "screen/fields.h"
#include "screen/layer.h"
#include "screen/screen.h"

namespace rollbook::screen {

int Screen::AddField(std::unique_ptr<Field> field) {
  // The reference is taken first because the move leaves the pointer empty; Attach then reads the
  // screen colour before Show runs.
  Field& added = *field;
  form().fields.push_back(std::move(field));
  added.Attach(*this);
  added.Show(*this);
  return field_count();
}

// Numbers run from 1 to field_count(), and the caller must keep to that range.
Field& Screen::field(int number) { return *form().fields[static_cast<size_t>(number - 1)]; }

int Screen::field_count() const { return static_cast<int>(form().fields.size()); }

int Screen::LAST_FIELD() const { return form().last; }

int Screen::NEXT_FIELD() const {
  int count = field_count();
  if (count == 0) return 0;
  // After the last of 5 fields the stored value is 6, which reads as 5 here.
  return std::clamp(form().next, 1, count);
}

void Screen::TRAP_KEY(int key) {
  if (traps_.size() >= kMaxTrapKeys || IsTrapKey(key)) return;
  traps_.push_back(key);
}

void Screen::CLEAR_TRAPS() { traps_.clear(); }

bool Screen::IsTrapKey(int key) const {
  return std::find(traps_.begin(), traps_.end(), key) != traps_.end();
}

// Only the lower end is limited here; ACCEPT and NEXT_FIELD limit the upper end against the
// current count.
void Screen::GOTO_FIELD(int number) { form().next = std::max(number, 1); }

// Counts from the field last left, not the one due next: from 3, a delta of -1 selects 2.
void Screen::GOTO_FIELD_RELATIVE(int delta) { GOTO_FIELD(form().last + delta); }

void Screen::COMPLETE_REST() {
  last_key_ = 0;
  form().completing = true;
}

bool Screen::completing_rest() const { return form().completing; }

void Screen::SHOW_FIELDS() {
  for (auto& f : form().fields) f->Show(*this);
}

void Screen::TAKE_FIELDS() {
  for (auto& f : form().fields) f->Take(*this);
}

void Screen::CLEAR_FIELDS() {
  for (auto& f : form().fields) f->Clear(*this);
}

// Handles one field and returns, so the procedure can act between fields; only a backward step
// goes round the loop.
void Screen::ACCEPT() {
  menu_choice_ = 0;
  int count = field_count();
  if (count == 0) return;
  Form& f = form();
  for (;;) {
    int n = std::clamp(f.next, 1, count);
    // The visit history is a path: coming back to a field drops what was visited after it.
    auto seen = std::find(f.visited.begin(), f.visited.end(), n);
    if (seen != f.visited.end()) {
      // With 1, 2, 3 visited, a return to 2 leaves 1, 2.
      f.visited.erase(seen + 1, f.visited.end());
    } else {
      f.visited.push_back(n);
    }
    Field& current = *f.fields[static_cast<size_t>(n - 1)];

    if (f.completing) {
      // Each call completes one field without editing. The pass ends after the last field, or at
      // the first that refuses, which is then edited as usual.
      if (current.CompleteNow(*this)) {
        if (n == count) f.completing = false;
        f.last = n;
        f.next = n + 1;
        return;
      }
      f.completing = false;
      SOUND_BEEP();
    }

    FieldExit exit = current.Edit(*this);
    if (exit == FieldExit::kBackward) {
      // The current field is the last entry, so dropping it exposes the one visited before: after
      // 1 then 4, back leads to 1, not 3.
      f.visited.pop_back();
      if (f.visited.empty()) {
        // Nothing was visited before: the procedure sees the key on this field.
        f.visited.push_back(n);
        f.last = n;
        f.next = n;
        return;
      }
      f.next = f.visited.back();
      continue;
    }
    f.last = n;
    f.next = n + 1;
    return;
  }
}

// ---- Field base ----

void Field::Attach(Screen& screen) {
  // A normal colour of 0 means "take it from the screen" at the field's position.
  if (colours_.normal == 0) colours_.normal = screen.CellAt(row_, col_).attr;
}

bool Field::CompleteNow(Screen&) { return true; }

uint8_t Field::edit_colour() const {
  if (colours_.edit == kReverseColour) return ReverseOf(colours_.normal);
  return static_cast<uint8_t>(colours_.edit);
}

}  // namespace rollbook::screen
