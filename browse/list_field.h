// LIST_FIELD: the browse's list, a field of 17 rows one above the other with a highlight bar.
//
// The bar moves over the rows (passing over blank ones); keys the list does not use itself are
// handed to the browse by completing the field. BAR_ROW is the browse's: the bar starts on it, and
// a completion (not a move, not a way out backwards) stores the row under the bar there.
#ifndef ROLLBOOK_BROWSE_LIST_FIELD_H_
#define ROLLBOOK_BROWSE_LIST_FIELD_H_

#include <cstdint>

#include "browse/page_table.h"
#include "screen/fields.h"

namespace rollbook::browse {

class ListField final : public screen::Field {
 public:
  // The list's rows start at (row, col), each `width` columns wide, `rows` of them; row n shows
  // entry n of `page`, and the rows past its last entry are blank.
  ListField(int row, int col, int rows, int width, uint8_t colour, int* bar_row,
            const PageTable& page);

  screen::FieldExit Edit(screen::Screen& screen) override;

  // The bar: the list colour with foreground and background swapped and intensity removed.
  uint8_t bar_colour() const;

 private:
  bool RowBlank(int r) const { return r > page_.size(); }
  void Highlight(screen::Screen& screen, int r, bool on) const;
  // Moves the bar one row by `step`, passing over blank rows. Returns false when the move runs
  // into the edge (row 1 going up, the last row going down): the key is then handed over.
  bool Move(int* r, int step) const;

  int rows_;
  int width_;
  uint8_t colour_;
  int* bar_row_;
  const PageTable& page_;
};

}  // namespace rollbook::browse

#endif  // ROLLBOOK_BROWSE_LIST_FIELD_H_
