// The browse engine behind SHO_LNAME and SHO_FNAME: a 17-row list over one key of ADDRES with a
// highlight bar, paging, a one-row scroll, locate-as-you-type, and the hand-off to UPD_ADDRES.
//
// The browse never reads or counts the whole file: it keeps the visible page in PAGE_TABLE and
// moves through the file with keyed positioning relative to the first or last entry of the page.
#ifndef ROLLBOOK_BROWSE_BROWSE_ENGINE_H_
#define ROLLBOOK_BROWSE_BROWSE_ENGINE_H_

#include <cstdint>

#include "browse/browse_variant.h"
#include "browse/page_table.h"
#include "program/program.h"

namespace rollbook::browse {

// Screen layout shared by both browses.
inline constexpr int kListTop = 6;   // first list row on the screen
inline constexpr int kListLeft = 2;  // first list column
inline constexpr int kListHeight = 17;
inline constexpr int kListWidth = 78;
inline constexpr uint8_t kScreenColour = 0x1E;
inline constexpr uint8_t kLabelColour = 0x1F;
inline constexpr uint8_t kListColour = 0x0F;

// Field numbers of the browse screen, in the order ACCEPT visits them.
inline constexpr int FIRST_STOP = 1;
inline constexpr int PRE_LIST_STOP = 2;
inline constexpr int LIST_FIELD = 3;

class BrowseEngine {
 public:
  BrowseEngine(Program& p, const BrowseVariant& variant);

  // Runs the browse until the user leaves it.
  void Run();

 private:
  // The cycle's pieces.
  void OpenBrowseScreen();
  void ListHandling();
  void KeyAction(int key);
  void ShowLocateText();
  void Leave();

  // Routines over PAGE_TABLE and the file.
  void LOAD_TOP_PAGE();
  void LOAD_BOTTOM_PAGE();
  void FILL_FORWARD();
  void FILL_BACKWARD();
  // Each sets ROW_ADDED and returns it.
  bool APPEND_NEXT_ROW();
  bool PREPEND_PREVIOUS_ROW();
  void POSITION_AFTER_PAGE();
  void POSITION_BEFORE_PAGE();
  void LOAD_AROUND_TARGET();
  void RELOAD_FROM_TOP_ROW();
  void PAINT_PAGE();
  // Writes `entry` into list row `list_row` (1-17).
  void PAINT_ROW(int list_row, const PageEntry& entry);
  PageEntry ROW_FROM_RECORD() const;
  // The key fields of the record buffer from `entry`, for a keyed SET at its record.
  void KEY_FROM_ROW(const PageEntry& entry);
  // Keyed SET at entry n of PAGE_TABLE (a blank entry when there is none).
  void SetAtEntry(int n);
  void READ_CURRENT_RECORD();
  void BlankListArea();
  // The locate text into the name field that the locate searches (LNAME or FNAME).
  void LocateTextToBuffer();
  // Calls the update form with ACTION set to `action`.
  void CallUpdateForm(int16_t action);
  // The update form over a blank record buffer, to add a record.
  void CallAddForm();
  // Entry n of PAGE_TABLE; a blank entry (record 0) when there is none.
  PageEntry Entry(int n) const;

  Program& p_;
  store::AddresFile& ADDRES;
  const BrowseVariant& variant_;

  // Browse state; every item is set before it is used in a call.
  PageTable PAGE_TABLE;
  int BAR_ROW = 1;
  bool ROW_ADDED = false;
  int32_t TARGET_RECORD = 0;
  int32_t LOCATE_LENGTH = 0;
  store::Text<15> LOCATE_TEXT;
  int32_t LIST_NOT_EMPTY = 1;
  int16_t ENTRY_ACTION = 0;
  bool leave_ = false;
};

}  // namespace rollbook::browse

#endif  // ROLLBOOK_BROWSE_BROWSE_ENGINE_H_
