// A field that shows its prompt and waits for one key.
#include "platform/keys.h"
#include "screen/fields.h"
#include "screen/screen.h"

namespace rollbook::screen {

void PauseField::Attach(Screen& screen) { Field::Attach(screen); }

void PauseField::Show(Screen& screen) {
  if (!prompt_.empty()) screen.WriteAt(row_, col_, prompt_, normal_colour());
}

FieldExit PauseField::Edit(Screen& screen) {
  int key = screen.ReadKey();
  if (screen.IsTrapKey(key)) return FieldExit::kTrap;
  if (key == platform::kEsc || key == platform::kUp) return FieldExit::kBackward;
  return FieldExit::kForward;
}

}  // namespace rollbook::screen
