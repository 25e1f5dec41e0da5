// The editing keys an entry field and a text box take alike.
#ifndef ROLLBOOK_SCREEN_EDITING_KEYS_H_
#define ROLLBOOK_SCREEN_EDITING_KEYS_H_

#include "screen/edit_buffer.h"
#include "screen/screen.h"

namespace rollbook::screen {

// Left and Right move the cursor, Backspace and Del take out a character, Ins switches the
// screen's insert mode. Returns whether `key` was one of them; *backspaced (when given) whether a
// Backspace took out a character.
bool ApplyEditingKey(Screen& screen, EditBuffer& buf, int key, bool* backspaced = nullptr);

}  // namespace rollbook::screen

#endif  // ROLLBOOK_SCREEN_EDITING_KEYS_H_
