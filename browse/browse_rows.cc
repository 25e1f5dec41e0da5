// The routines that move PAGE_TABLE through the file and paint it.
#include "browse/browse_engine.h"
#include "screen/formats.h"
#include "store/operations.h"

namespace rollbook::browse {

using store::BOF;
using store::CLEARBUF;
using store::EOF_;
using store::ERRCODE;
using store::NEXT;
using store::POINTER;
using store::PREVIOUS;
using store::SET;
using store::SKIP;

void BrowseEngine::BlankListArea() {
  p_.screen.SetColour(kListColour);
  p_.screen.CLEAR_AREA(kListTop, kListLeft, kListHeight, kListWidth);
}

void BrowseEngine::LOAD_TOP_PAGE() {
  BlankListArea();
  PAGE_TABLE.Clear();
  SET(ADDRES, variant_.key);
  for (int i = 0; i < PAGE_SIZE; ++i) {
    APPEND_NEXT_ROW();
    if (!ROW_ADDED) break;
  }
  BAR_ROW = 1;
  PAINT_PAGE();
}

void BrowseEngine::LOAD_BOTTOM_PAGE() {
  int saved_bar_row = BAR_ROW;
  BlankListArea();
  PAGE_TABLE.Clear();
  SET(ADDRES, variant_.key);
  for (int i = 0; i < PAGE_SIZE; ++i) {
    PREPEND_PREVIOUS_ROW();
    if (!ROW_ADDED) break;
  }
  BAR_ROW = saved_bar_row;
  PAINT_PAGE();
}

void BrowseEngine::FILL_FORWARD() {
  int before = PAGE_TABLE.size();
  for (int i = 0; i < PAGE_SIZE; ++i) {
    APPEND_NEXT_ROW();
    if (!ROW_ADDED) {
      if (before == 0) {
        // A page loaded into an emptied table is as full as the file allows: fewer than 17
        // records from here on show the last 17 of the file instead.
        LOAD_BOTTOM_PAGE();
        return;
      }
      break;
    }
  }
  PAINT_PAGE();
}

void BrowseEngine::FILL_BACKWARD() {
  for (int i = 0; i < PAGE_SIZE; ++i) {
    PREPEND_PREVIOUS_ROW();
    if (!ROW_ADDED) break;
  }
  PAINT_PAGE();
}

void BrowseEngine::APPEND_NEXT_ROW() {
  ROW_ADDED = false;
  if (EOF_(ADDRES)) return;
  NEXT(ADDRES);
  // A read that fails although the sequence had not ended adds no row: a row built from a stale
  // buffer would show a record that is not there.
  if (ERRCODE(ADDRES) != 0) return;
  ROW_ADDED = true;
  ROW_FROM_RECORD();
  PAGE_TABLE.Append(row_);
  PAGE_TABLE.Remove(PAGE_TABLE.size() - PAGE_SIZE);
}

void BrowseEngine::PREPEND_PREVIOUS_ROW() {
  ROW_ADDED = false;
  if (BOF(ADDRES)) return;
  PREVIOUS(ADDRES);
  if (ERRCODE(ADDRES) != 0) return;
  ROW_ADDED = true;
  ROW_FROM_RECORD();
  PAGE_TABLE.InsertFirst(row_);
  PAGE_TABLE.Remove(PAGE_SIZE + 1);
}

void BrowseEngine::POSITION_AFTER_PAGE() {
  PAGE_TABLE.Read(PAGE_TABLE.size(), &row_);
  KEY_FROM_ROW();
  SET(ADDRES, variant_.key, variant_.key, row_.ROW_RECORD);
  NEXT(ADDRES);  // reads the last entry's record again; the next NEXT reads the one after it
}

void BrowseEngine::POSITION_BEFORE_PAGE() {
  PAGE_TABLE.Read(1, &row_);
  KEY_FROM_ROW();
  SET(ADDRES, variant_.key, variant_.key, row_.ROW_RECORD);
  PREVIOUS(ADDRES);
}

void BrowseEngine::LOAD_AROUND_TARGET() {
  SET(ADDRES, variant_.key, variant_.key, TARGET_RECORD);
  if (TARGET_RECORD == 0) {
    NEXT(ADDRES);
    TARGET_RECORD = POINTER(ADDRES);
    SKIP(ADDRES, -1);
  }
  PAGE_TABLE.Clear();
  FILL_FORWARD();
}

void BrowseEngine::RELOAD_FROM_TOP_ROW() {
  PAGE_TABLE.Read(1, &row_);
  KEY_FROM_ROW();
  SET(ADDRES, variant_.key, variant_.key, row_.ROW_RECORD);
  PAGE_TABLE.Clear();
  FILL_FORWARD();
}

void BrowseEngine::PAINT_PAGE() {
  int noted = BAR_ROW;
  for (BAR_ROW = 1; BAR_ROW <= PAGE_TABLE.size(); ++BAR_ROW) {
    PAGE_TABLE.Read(BAR_ROW, &row_);
    PAINT_ROW();
    if (row_.ROW_RECORD == TARGET_RECORD) noted = BAR_ROW;
  }
  BAR_ROW = noted;
  TARGET_RECORD = 0;
  CLEARBUF(ADDRES);
}

void BrowseEngine::PAINT_ROW() {
  int row = kListTop + BAR_ROW - 1;
  screen::Screen& s = p_.screen;
  s.WriteAt(row, 3, store::View(row_.ROW_NAME1), kListColour);
  s.WriteAt(row, 19, store::View(row_.ROW_NAME2), kListColour);
  s.WriteAt(row, 35, store::View(row_.ROW_ADDRESS), kListColour);
  s.WriteAt(row, 66, screen::FormatPhone(store::View(row_.ROW_PHONE)), kListColour);
}

void BrowseEngine::ROW_FROM_RECORD() {
  const store::AddressRecord& r = ADDRES.ADD;
  row_.ROW_NAME1 = variant_.first_name_first ? r.FNAME : r.LNAME;
  row_.ROW_NAME2 = variant_.first_name_first ? r.LNAME : r.FNAME;
  row_.ROW_ADDRESS = r.ADDRESS;
  row_.ROW_PHONE = r.PHONE;
  row_.ROW_RECORD = POINTER(ADDRES);
}

void BrowseEngine::KEY_FROM_ROW() {
  store::AddressRecord& r = ADDRES.ADD;
  (variant_.first_name_first ? r.FNAME : r.LNAME) = row_.ROW_NAME1;
  (variant_.first_name_first ? r.LNAME : r.FNAME) = row_.ROW_NAME2;
  r.PHONE = row_.ROW_PHONE;
}

void BrowseEngine::READ_CURRENT_RECORD() {
  PAGE_TABLE.Read(BAR_ROW, &row_);
  store::GET(ADDRES, row_.ROW_RECORD);
}

}  // namespace rollbook::browse
