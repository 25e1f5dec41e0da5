// A menu of items with a highlight.
#include <algorithm>
#include <cstdlib>
#include <tuple>

#include "platform/keys.h"
#include "screen/fields.h"
#include "screen/screen.h"

namespace rollbook::screen {
namespace {

using namespace platform;  // key codes

// Gives a view into s without the spaces at either end. A blank or empty s returns early, which
// keeps npos out of the substr arithmetic. The view holds only as long as the text behind s.
std::string_view Trimmed(std::string_view s) {
  size_t first = s.find_first_not_of(' ');
  if (first == std::string_view::npos) return {};
  return s.substr(first, s.find_last_not_of(' ') - first + 1);
}

// Folds just a to z, so the letter search in Edit ignores case for ASCII letters and compares
// other characters as they are.
char Upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

}  // namespace

MenuField::MenuField(int row, int col, std::span<char> variable, std::vector<MenuItem> items,
                     bool wrap)
    : Field(row, col), variable_(variable), items_(std::move(items)), wrap_(wrap) {}

// Matches the variable against the item texts, ignoring the spaces around both but not case. The
// first of several equal items wins; a blank variable, or one that matches nothing, starts at item
// 0.
int MenuField::StartItem() const {
  std::string_view value = Trimmed(std::string_view(variable_.data(), variable_.size()));
  for (size_t i = 0; i < items_.size(); ++i)
    if (!value.empty() && Trimmed(items_[i].text) == value) return static_cast<int>(i);
  return 0;
}

// Returns the index of the closest item in the given direction, or -1 when there is none and
// wrapping is off. REQUIRES: items_ is not empty and current_ is a valid index; Edit sees to both
// before calling.
int MenuField::Nearest(Way way) const {
  const MenuItem& from = items_[static_cast<size_t>(current_)];
  const bool vertical = way == Way::kUp || way == Way::kDown;
  // Distance that way first, then sideways; -1 marks an item not that way.
  auto distance = [&](const MenuItem& to) -> std::tuple<int, int> {
    int along = 0;
    int across = 0;
    switch (way) {
      case Way::kUp:
        along = from.row - to.row;
        break;
      case Way::kDown:
        along = to.row - from.row;
        break;
      case Way::kLeft:
        along = from.col - to.col;
        break;
      case Way::kRight:
        along = to.col - from.col;
        break;
    }
    across = vertical ? std::abs(to.col - from.col) : std::abs(to.row - from.row);
    return {along, across};
  };
  int best = -1;
  std::tuple<int, int> best_distance;
  for (size_t i = 0; i < items_.size(); ++i) {
    if (static_cast<int>(i) == current_) continue;
    auto d = distance(items_[i]);
    if (std::get<0>(d) <= 0) continue;
    // Tuples compare the distance along first: going down from (5, 10), an item at (6, 20) has (1,
    // 10) and beats one at (7, 10) with (2, 0). On a tie the earlier item stays.
    if (best < 0 || d < best_distance) {
      best = static_cast<int>(i);
      best_distance = d;
    }
  }
  if (best >= 0 || !wrap_) return best;
  // Past the edge: the item farthest the other way, nearest sideways.
  for (size_t i = 0; i < items_.size(); ++i) {
    if (static_cast<int>(i) == current_) continue;
    // Nothing lay ahead, so the distances along are zero or negative here and the smallest is the
    // farthest back: going down from row 9, row 2 gives -7 and beats row 5 with -4.
    auto d = distance(items_[i]);
    std::tuple<int, int> wrapped{std::get<0>(d), std::get<1>(d)};
    if (best < 0 || wrapped < best_distance) {
      best = static_cast<int>(i);
      best_distance = wrapped;
    }
  }
  return best;
}

void MenuField::DrawItem(Screen& screen, int index, bool lit) const {
  const MenuItem& item = items_[static_cast<size_t>(index)];
  screen.WriteAt(item.row, item.col, item.text, lit ? item.highlight : item.normal);
}

void MenuField::Show(Screen& screen) {
  for (int i = 0; i < static_cast<int>(items_.size()); ++i) DrawItem(screen, i, false);
}

// Cuts the item's text to the variable's length or pads it with spaces. The menu choice is not set
// here but in Choose, so a trap key takes the value without counting as a choice.
void MenuField::Take(Screen&) {
  if (items_.empty()) return;
  const std::string& text = items_[static_cast<size_t>(current_)].text;
  for (size_t i = 0; i < variable_.size(); ++i) variable_[i] = i < text.size() ? text[i] : ' ';
}

void MenuField::Clear(Screen& screen) {
  std::fill(variable_.begin(), variable_.end(), ' ');
  current_ = 0;
  Show(screen);
}

void MenuField::Choose(Screen& screen) {
  Take(screen);
  screen.set_menu_choice(current_ + 1);
}

bool MenuField::CompleteNow(Screen& screen) {
  if (items_.empty()) return true;
  DrawItem(screen, current_, false);
  current_ = StartItem();
  DrawItem(screen, current_, true);
  Choose(screen);
  return true;
}

FieldExit MenuField::Edit(Screen& screen) {
  if (items_.empty()) return FieldExit::kForward;
  const int count = static_cast<int>(items_.size());
  // An earlier edit can leave its item lit and StartItem may pick another, so the old highlight
  // goes before current_ changes.
  DrawItem(screen, current_, false);
  current_ = StartItem();
  auto move_to = [&](int item) {
    if (item < 0 || item == current_) return;
    DrawItem(screen, current_, false);
    current_ = item;
  };
  for (;;) {
    DrawItem(screen, current_, true);
    int key = screen.ReadKey();
    // Tested first, so that a trapped letter or arrow ends the edit instead of moving the
    // highlight.
    if (screen.IsTrapKey(key)) {
      Take(screen);
      return FieldExit::kTrap;
    }
    if (IsCharacterKey(key) && key != ' ') {
      char wanted = Upper(static_cast<char>(key));
      int found = -1;
      // Starts after the current item, so repeating a letter steps through the items that share
      // it. With 3 items and current_ at 1 the order is 2, 0, 1; the current item comes last and
      // still counts as found, so there is no beep.
      for (int step = 1; step <= count && found < 0; ++step) {
        int i = (current_ + step) % count;
        std::string_view text = Trimmed(items_[static_cast<size_t>(i)].text);
        if (!text.empty() && Upper(text.front()) == wanted) found = i;
      }
      if (found < 0) screen.SOUND_BEEP();
      move_to(found);
      continue;
    }
    switch (key) {
      case kUp:
        move_to(Nearest(Way::kUp));
        break;
      case kDown:
        move_to(Nearest(Way::kDown));
        break;
      case kLeft:
        move_to(Nearest(Way::kLeft));
        break;
      case kRight:
        move_to(Nearest(Way::kRight));
        break;
      case kHome:
        move_to(0);
        break;
      case kEnd:
        move_to(count - 1);
        break;
      case kTab:
        move_to(current_ + 1 < count ? current_ + 1 : (wrap_ ? 0 : -1));
        break;
      case kShiftTab:
        move_to(current_ > 0 ? current_ - 1 : (wrap_ ? count - 1 : -1));
        break;
      case kEnter:
        Choose(screen);
        return FieldExit::kForward;
      case kEsc:
        // The variable is left as it was; only the highlight goes.
        DrawItem(screen, current_, false);
        return FieldExit::kBackward;
      default:
        screen.SOUND_BEEP();
        break;
    }
  }
}

}  // namespace rollbook::screen
