// The text of a field being edited and the cursor in it, with the editing keys' effects and no
// screen: the entry field and the text box draw it and read the keys.
//
// The buffer is a fixed-width text. The user types into its slots: every position, or the '#'
// positions of a digit pattern (the other characters stand). The cursor is a slot index from 0 to
// the number of slots (past the last slot: the field is full).
//
//   EditBuffer b("(   )   -    ", SlotsOf("(###)###-####"));
//   b.Type('4', /*insert=*/false);   // "(4  )   -    ", cursor on slot 1
#ifndef ROLLBOOK_SCREEN_EDIT_BUFFER_H_
#define ROLLBOOK_SCREEN_EDIT_BUFFER_H_

#include <string>
#include <string_view>
#include <vector>

namespace rollbook::screen {

class EditBuffer {
 public:
  // `slots`: the positions typed into, ascending; empty means every position of `text`.
  EditBuffer(std::string text, std::vector<int> slots = {});

  const std::string& text() const { return text_; }
  int slots() const { return static_cast<int>(slots_.size()); }
  int cursor() const { return cursor_; }
  // The text position the cursor stands on: its slot, or just after the last slot when past it.
  int position() const;

  // Types `ch` at the cursor and moves on; in insert mode the slots from the cursor on shift
  // right. False, nothing changed, when there is no room (the cursor past the last slot, or in
  // insert mode the last slot taken).
  bool Type(char ch, bool insert);
  // Removes the character before the cursor (false at the start) or under it; the slots after it
  // shift left and the last slot becomes blank.
  bool Backspace();
  void Delete();

  void Left();
  void Right();
  void Home() { cursor_ = 0; }
  // After the last slot that is not blank.
  void End();
  // To slot `k`, kept within 0 .. slots().
  void MoveTo(int k);

  // The text replaced as a whole (word wrap); the cursor kept within range.
  void Replace(std::string text, int cursor);

 private:
  char& at(int k) { return text_[static_cast<size_t>(slots_[static_cast<size_t>(k)])]; }

  std::string text_;
  std::vector<int> slots_;
  int cursor_ = 0;
};

// The '#' positions of a pattern; every position of a text of `width` when `pattern` is empty.
std::vector<int> SlotsOf(std::string_view pattern, int width);

}  // namespace rollbook::screen

#endif  // ROLLBOOK_SCREEN_EDIT_BUFFER_H_
