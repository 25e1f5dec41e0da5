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
  for (int i = 0; i < PAGE_SIZE && APPEND_NEXT_ROW(); ++i) {
  }
  BAR_ROW = 1;
  PAINT_PAGE();
}

void BrowseEngine::LOAD_BOTTOM_PAGE() {
  int saved_bar_row = BAR_ROW;
  BlankListArea();
  PAGE_TABLE.Clear();
  SET(ADDRES, variant_.key);
  for (int i = 0; i < PAGE_SIZE && PREPEND_PREVIOUS_ROW(); ++i) {
  }
  BAR_ROW = saved_bar_row;
  PAINT_PAGE();
}

void BrowseEngine::FILL_FORWARD() {
  int before = PAGE_TABLE.size();
  for (int i = 0; i < PAGE_SIZE; ++i) {
    if (!APPEND_NEXT_ROW()) {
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
  for (int i = 0; i < PAGE_SIZE && PREPEND_PREVIOUS_ROW(); ++i) {
  }
  PAINT_PAGE();
}

bool BrowseEngine::APPEND_NEXT_ROW() {
  ROW_ADDED = false;
  if (EOF_(ADDRES)) return false;
  NEXT(ADDRES);
  // A read that fails although the sequence had not ended adds no row: a row built from a stale
  // buffer would show a record that is not there.
  if (ERRCODE(ADDRES) != 0) return false;
  ROW_ADDED = true;
  PAGE_TABLE.Append(ROW_FROM_RECORD());
  PAGE_TABLE.Remove(PAGE_TABLE.size() - PAGE_SIZE);
  return true;
}

bool BrowseEngine::PREPEND_PREVIOUS_ROW() {
  ROW_ADDED = false;
  if (BOF(ADDRES)) return false;
  PREVIOUS(ADDRES);
  if (ERRCODE(ADDRES) != 0) return false;
  ROW_ADDED = true;
  PAGE_TABLE.InsertFirst(ROW_FROM_RECORD());
  PAGE_TABLE.Remove(PAGE_SIZE + 1);
  return true;
}

PageEntry BrowseEngine::Entry(int n) const {
  PageEntry entry;
  if (!PAGE_TABLE.Read(n, &entry)) entry = PageEntry{};
  return entry;
}

void BrowseEngine::SetAtEntry(int n) {
  PageEntry entry = Entry(n);
  KEY_FROM_ROW(entry);
  SET(ADDRES, variant_.key, variant_.key, entry.ROW_RECORD);
}

void BrowseEngine::POSITION_AFTER_PAGE() {
  SetAtEntry(PAGE_TABLE.size());
  NEXT(ADDRES);  // reads the last entry's record again; the next NEXT reads the one after it
}

void BrowseEngine::POSITION_BEFORE_PAGE() {
  SetAtEntry(1);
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
  SetAtEntry(1);
  PAGE_TABLE.Clear();
  FILL_FORWARD();
}

void BrowseEngine::PAINT_PAGE() {
  // The bar stays where it was unless a row shows TARGET_RECORD.
  for (int n = 1; n <= PAGE_TABLE.size(); ++n) {
    PageEntry entry = Entry(n);
    PAINT_ROW(n, entry);
    if (entry.ROW_RECORD == TARGET_RECORD) BAR_ROW = n;
  }
  TARGET_RECORD = 0;
  CLEARBUF(ADDRES);
}

void BrowseEngine::PAINT_ROW(int list_row, const PageEntry& entry) {
  int row = kListTop + list_row - 1;
  screen::Screen& s = p_.screen;
  s.WriteAt(row, 3, store::View(entry.ROW_NAME1), kListColour);
  s.WriteAt(row, 19, store::View(entry.ROW_NAME2), kListColour);
  s.WriteAt(row, 35, store::View(entry.ROW_ADDRESS), kListColour);
  s.WriteAt(row, 66, screen::FormatPhone(store::View(entry.ROW_PHONE)), kListColour);
}

PageEntry BrowseEngine::ROW_FROM_RECORD() const {
  const store::AddressRecord& r = ADDRES.ADD;
  PageEntry entry;
  entry.ROW_NAME1 = variant_.first_name_first ? r.FNAME : r.LNAME;
  entry.ROW_NAME2 = variant_.first_name_first ? r.LNAME : r.FNAME;
  entry.ROW_ADDRESS = r.ADDRESS;
  entry.ROW_PHONE = r.PHONE;
  entry.ROW_RECORD = POINTER(ADDRES);
  return entry;
}

void BrowseEngine::KEY_FROM_ROW(const PageEntry& entry) {
  store::AddressRecord& r = ADDRES.ADD;
  (variant_.first_name_first ? r.FNAME : r.LNAME) = entry.ROW_NAME1;
  (variant_.first_name_first ? r.LNAME : r.FNAME) = entry.ROW_NAME2;
  r.PHONE = entry.ROW_PHONE;
}

void BrowseEngine::READ_CURRENT_RECORD() { store::GET(ADDRES, Entry(BAR_ROW).ROW_RECORD); }

}  // namespace rollbook::browse
