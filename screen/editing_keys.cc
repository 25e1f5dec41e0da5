/*
 * Applies one key to the edit buffer or the screen's insert mode; a false return leaves the key
 * for the caller to handle.
 */
#include "screen/editing_keys.h"

#include "platform/keys.h"

namespace rollbook::screen {

bool ApplyEditingKey(Screen& screen, EditBuffer& buf, int key, bool* backspaced) {
  switch (key) {
    case platform::kLeft:
      buf.Left();
      return true;
    case platform::kRight:
      buf.Right();
      return true;
    // The key counts as handled even at the start of the text; only *backspaced tells the
    // difference.
    case platform::kBackspace: {
      bool took = buf.Backspace();
      if (backspaced != nullptr) *backspaced = took;
      return true;
    }
    case platform::kDel:
      buf.Delete();
      return true;
    case platform::kIns:
      screen.set_insert_mode(!screen.insert_mode());
      return true;
    default:
      return false;
  }
}

}  // namespace rollbook::screen
