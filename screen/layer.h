// The screen's own bookkeeping for each open window: what lay beneath it and its form. Private to
// the screen layer.
#ifndef ROLLBOOK_SCREEN_LAYER_H_
#define ROLLBOOK_SCREEN_LAYER_H_

#include <cstdint>
#include <memory>
#include <vector>

#include "screen/fields.h"
#include "screen/screen.h"

namespace rollbook::screen {

struct Screen::Form {
  std::vector<std::unique_ptr<Field>> fields;
  int next = 1;              // the field ACCEPT visits next (may run past the last)
  int last = 0;              // the field last left
  std::vector<int> visited;  // the path of fields visited, most recent last
  bool completing = false;   // the auto-complete pass is running
};

struct Screen::Layer {
  uint64_t id = 0;  // 0: the bare screen
  int row = 1, col = 1, rows = platform::kScreenRows, cols = platform::kScreenCols;
  uint8_t colour = 0x07;
  SavedArea beneath;
  Form form;
};

}  // namespace rollbook::screen

#endif  // ROLLBOOK_SCREEN_LAYER_H_
