// The browse screen, its cycle around ACCEPT, and the handling of the keys the list hands over.
#include "browse/browse_engine.h"

#include <memory>
#include <string>

#include "browse/browse.h"
#include "browse/list_field.h"
#include "platform/keys.h"
#include "screen/fields.h"
#include "store/operations.h"

namespace rollbook::browse {

using store::CLEARBUF;
using store::EOF_;
using store::NEXT;
using store::POINTER;
using store::PREVIOUS;
using store::SET;
using store::SKIP;

// The file and the variant are held by reference, so both must outlive the engine. LOCATE_TEXT has
// no initial value of its own and is blanked here because OpenBrowseScreen shows it before any key
// is typed.
BrowseEngine::BrowseEngine(Program& p, const BrowseVariant& variant)
    : p_(p), ADDRES(p.ADDRES), variant_(variant) {
  LOCATE_TEXT.fill(' ');
}

void BrowseEngine::OpenBrowseScreen() {
  screen::Screen& s = p_.screen;
  s.SetColour(kListColour);
  s.CLEAR_AREA(kListTop, 1, kListHeight, 80);
  std::string top = "\xC9" + std::string(78, '\xCD') + "\xBB";
  std::string bottom = "\xC8" + std::string(78, '\xCD') + "\xBC";
  s.WriteAt(1, 1, top, kScreenColour);
  for (int row = 2; row <= 24; ++row) {
    s.WriteAt(row, 1, "\xBA", kScreenColour);
    s.WriteAt(row, 80, "\xBA", kScreenColour);
  }
  s.WriteAt(25, 1, bottom, kScreenColour);
  s.WriteAt(2, variant_.title_col, variant_.title, kScreenColour);
  s.WriteAt(3, variant_.locate_label_col, "LOCATE:", kLabelColour);
  // On a first opening this writes 15 spaces.
  ShowLocateText();
  // The column headings are one text from column 3, the gaps filled with spaces.
  std::string headings(64 + std::string_view(variant_.headings[3]).size(), ' ');
  // A heading's offset in the text is its screen column less 3, so column 19 is offset 16. Each
  // replace puts in as many characters as it takes out, so later headings keep their places.
  const int columns[4] = {3, 19, 35, 66};
  for (int i = 0; i < 4; ++i)
    headings.replace(columns[i] - 3, std::string_view(variant_.headings[i]).size(),
                     variant_.headings[i]);
  s.WriteAt(5, 3, headings, kScreenColour);
  s.WriteAt(23, 14, "Ins to Add", kLabelColour);
  s.WriteAt(23, 53, "Enter to Change", kLabelColour);
  s.WriteAt(24, 14, "Del to Delete", kLabelColour);
  s.WriteAt(24, 52, "Ctrl-Esc to Exit", kLabelColour);

  // The order of these three calls must match FIRST_STOP, PRE_LIST_STOP and LIST_FIELD (1, 2, 3),
  // because Run compares LAST_FIELD with those numbers.
  s.AddField(std::make_unique<screen::StopField>(3, variant_.stop_col));  // FIRST_STOP
  s.AddField(std::make_unique<screen::StopField>(3, variant_.stop_col));  // PRE_LIST_STOP
  // The list works directly on BAR_ROW and PAGE_TABLE: it stores the chosen row in the one and
  // reads the other without copying it.
  s.AddField(std::make_unique<ListField>(kListTop, kListLeft, kListHeight, kListWidth, kListColour,
                                         &BAR_ROW, PAGE_TABLE));  // LIST_FIELD
}

void BrowseEngine::ShowLocateText() {
  p_.screen.WriteAt(3, variant_.locate_col, store::View(LOCATE_TEXT), kLabelColour);
}

// Puts the text where a keyed SET looks for its value: FNAME or LNAME in the record buffer,
// according to the variant.
void BrowseEngine::LocateTextToBuffer() {
  store::Text<15>& name = variant_.first_name_first ? ADDRES.ADD.FNAME : ADDRES.ADD.LNAME;
  store::Assign(name, store::TrimRight(store::View(LOCATE_TEXT)));
}

// Each turn of the loop is one ACCEPT followed by the handling of the field that ended it. The
// cache made here has to be dropped on both ways out, Ctrl-Esc below and Leave.
void BrowseEngine::Run() {
  screen::Screen& s = p_.screen;
  ENTRY_ACTION = p_.globals.ACTION;
  screen::Window window = s.OPEN_SCREEN(1, 1, 25, 80, kScreenColour);
  s.PLACE_CURSOR();
  OpenBrowseScreen();
  BAR_ROW = 1;
  LIST_NOT_EMPTY = 1;
  store::CACHE(ADDRES, variant_.key, 0.25);
  LOAD_TOP_PAGE();

  leave_ = false;
  while (!leave_) {
    // CallUpdateForm overwrites ACTION, so the caller's value is put back before every ACCEPT.
    p_.globals.ACTION = ENTRY_ACTION;
    s.CLEAR_TRAPS();
    s.TRAP_KEY(platform::kCtrlEsc);
    s.TRAP_KEY(platform::kCtrlEnter);
    s.ACCEPT();
    if (s.LAST_KEY() == platform::kCtrlEsc) {
      store::DROP_CACHE(ADDRES, variant_.key);
      return;
    }
    switch (s.LAST_FIELD()) {
      case FIRST_STOP:
        // LIST_NOT_EMPTY is 0 only after the add form was offered on an empty list and the list
        // stayed empty; the browse then ends without Esc.
        if (s.LAST_KEY() == platform::kEsc || LIST_NOT_EMPTY == 0) {
          Leave();
        } else {
          LOAD_TOP_PAGE();
        }
        break;
      case PRE_LIST_STOP:
        if (s.LAST_KEY() == platform::kEsc) {
          // Esc backs out in two steps: from here to FIRST_STOP, where the same key leaves the
          // browse.
          s.GOTO_FIELD(FIRST_STOP);
          LOCATE_TEXT.fill(' ');
          ShowLocateText();
          s.PLACE_CURSOR();
        } else {
          s.GOTO_FIELD(LIST_FIELD);
          // LOCATE_TEXT need not be blanked here: the first character typed at length 0 overwrites
          // position 0 and blanks the other 14.
          LOCATE_LENGTH = 0;
          s.PLACE_CURSOR(3, variant_.locate_col);
        }
        break;
      case LIST_FIELD:
        ListHandling();
        break;
      default:
        break;
    }
  }
}

void BrowseEngine::Leave() {
  PAGE_TABLE.Clear();
  store::DROP_CACHE(ADDRES, variant_.key);
  leave_ = true;
}

// ACTION carries the request in (1 add, 2 change, 3 delete) and the outcome back: KeyAction
// refreshes the page only when it finds 0 afterwards.
void BrowseEngine::CallUpdateForm(int16_t action) {
  p_.globals.ACTION = action;
  p_.Call("UPD_ADDRES");
}

void BrowseEngine::CallAddForm() {
  CLEARBUF(ADDRES);
  store::GET(ADDRES, 0);
  CallUpdateForm(1);
}

void BrowseEngine::ListHandling() {
  screen::Screen& s = p_.screen;
  int key = s.LAST_KEY();

  // An empty list offers the add form at once, whatever the key.
  if (PAGE_TABLE.empty()) {
    CallAddForm();
    // PAINT_PAGE moves the bar to the row showing TARGET_RECORD, then resets it to 0.
    TARGET_RECORD = POINTER(ADDRES);
    LOAD_TOP_PAGE();
    if (PAGE_TABLE.empty()) {
      LIST_NOT_EMPTY = 0;
      s.GOTO_FIELD(FIRST_STOP);
    }
    return;
  }

  // The locate text.
  if (key >= 32 && key <= 254) {
    // With 15 characters in place a further one is ignored, but the locate below still runs on the
    // full text.
    if (LOCATE_LENGTH < 15) {
      LOCATE_TEXT[static_cast<size_t>(LOCATE_LENGTH)] = static_cast<char>(key);
      for (size_t i = static_cast<size_t>(LOCATE_LENGTH) + 1; i < 15; ++i) LOCATE_TEXT[i] = ' ';
      ++LOCATE_LENGTH;
    }
  } else if (key == platform::kBackspace) {
    if (LOCATE_LENGTH > 0) {
      // Going from length 3 to 2 blanks positions 2 to 14. At length 0 no locate follows and the
      // page stays as it is.
      --LOCATE_LENGTH;
      for (size_t i = static_cast<size_t>(LOCATE_LENGTH); i < 15; ++i) LOCATE_TEXT[i] = ' ';
    }
  } else {
    // Any other key ends the locate, so one keystroke either repositions the list here or has an
    // effect in KeyAction, not both.
    LOCATE_LENGTH = 0;
    LOCATE_TEXT.fill(' ');
  }
  ShowLocateText();
  s.PLACE_CURSOR(3, variant_.locate_col + LOCATE_LENGTH);
  LocateTextToBuffer();

  // Type-ahead: while more locate keys are waiting, position once, after the last of them.
  int waiting = 0;
  if (s.KEY_WAITING(&waiting) &&
      ((waiting >= 32 && waiting <= 254) || waiting == platform::kBackspace)) {
    return;
  }

  // The buffer holds the locate text already (above): the type-ahead check does not touch it.
  if (LOCATE_LENGTH > 0) {
    SET(ADDRES, variant_.key, variant_.key);
    NEXT(ADDRES);
    // EOF_ alone is not enough, since it can also be true once the last record has been read
    // successfully; the error text shows that NEXT found nothing.
    if (EOF_(ADDRES) && !store::ERRTEXT(ADDRES).empty()) {
      // Nothing lies at or after the text: the last record.
      SET(ADDRES, variant_.key);
      PREVIOUS(ADDRES);
    }
    TARGET_RECORD = POINTER(ADDRES);
    // Steps back so that the first NEXT in FILL_FORWARD reads the found record again and makes it
    // row 1. The table must be empty by then: if only 5 records remain in a longer file,
    // FILL_FORWARD shows the last 17 instead and the bar lands on row 13.
    SKIP(ADDRES, -1);
    PAGE_TABLE.Clear();
    FILL_FORWARD();
  }

  KeyAction(key);
}

void BrowseEngine::KeyAction(int key) {
  screen::Screen& s = p_.screen;
  switch (key) {
    case platform::kIns:
      CallAddForm();
      if (p_.globals.ACTION == 0) {
        TARGET_RECORD = POINTER(ADDRES);
        LOAD_AROUND_TARGET();
      }
      break;
    case platform::kEnter:
    case platform::kCtrlEnter:
      READ_CURRENT_RECORD();
      // When the bar's record cannot be read, no form opens and the page is loaded afresh.
      if (!store::ERRTEXT(ADDRES).empty()) {
        TARGET_RECORD = POINTER(ADDRES);
        LOAD_AROUND_TARGET();
        break;
      }
      CallUpdateForm(2);
      if (p_.globals.ACTION == 0) {
        // A changed name can move the record within the key, so the page is rebuilt around its new
        // place.
        TARGET_RECORD = POINTER(ADDRES);
        LOAD_AROUND_TARGET();
      }
      break;
    case platform::kDel:
      READ_CURRENT_RECORD();
      if (store::ERRTEXT(ADDRES).empty()) {
        CallUpdateForm(3);
        if (p_.globals.ACTION == 0) {
          // Keeping the row number puts the bar on the record that moves up into the gap. If the
          // row is now blank, ListField::Edit chooses the first filled one.
          int saved_bar_row = BAR_ROW;
          RELOAD_FROM_TOP_ROW();
          BAR_ROW = saved_bar_row;
        }
      }
      break;
    case platform::kDown:
      // The file position does not survive painting and other reads, so each move starts by
      // finding it again from the page's own entries.
      POSITION_AFTER_PAGE();
      if (APPEND_NEXT_ROW()) {
        s.SetColour(kListColour);
        s.SCROLL_AREA(kListTop, kListLeft, kListHeight, kListWidth, 1);
        PAINT_ROW(BAR_ROW, Entry(PAGE_TABLE.size()));  // the bar is on row 17
      }
      break;
    case platform::kPgDn:
      POSITION_AFTER_PAGE();
      // The table is not emptied first, so a short read keeps old rows: with 5 records left, a
      // full page shows 12 old rows and 5 new.
      FILL_FORWARD();
      break;
    case platform::kCtrlPgDn:
      LOAD_BOTTOM_PAGE();
      // Set after the load, because LOAD_BOTTOM_PAGE restores the earlier bar row.
      BAR_ROW = PAGE_TABLE.size();
      break;
    case platform::kUp:
      POSITION_BEFORE_PAGE();
      if (PREPEND_PREVIOUS_ROW()) {
        s.SetColour(kListColour);
        s.SCROLL_AREA(kListTop, kListLeft, kListHeight, kListWidth, -1);
        PAINT_ROW(BAR_ROW, Entry(1));  // the bar is on row 1
      }
      break;
    case platform::kPgUp:
      POSITION_BEFORE_PAGE();
      FILL_BACKWARD();
      break;
    case platform::kCtrlPgUp:
      LOAD_TOP_PAGE();
      BAR_ROW = 1;
      break;
    default:
      break;
  }
}

}  // namespace rollbook::browse

namespace rollbook {

// The engine lives for one call, so page, bar and locate text start afresh each time.
void SHO_LNAME(Program& p) {
  browse::BrowseEngine engine(p, browse::kByLastName);
  engine.Run();
}

void SHO_FNAME(Program& p) {
  browse::BrowseEngine engine(p, browse::kByFirstName);
  engine.Run();
}

}  // namespace rollbook
