// The update form: a 23 x 55 window at row 2, column 14, over the browse that called it.
//
//   fields (window-relative row, column; in the order the form engine visits them)
//     1 START_STOP      3,44  hidden           7 PHONE         11,21 (###)###-####, insert, caps
//     2 LNAME           5,21  15, required     8 BIRTHDATE     13,21 mm/dd/yy, insert, Num Lock
//     3 FNAME           6,21  15, required     9 MISCELLANEOU  15,21 30, left-justified
//     4 ADDRESS         8,21  30              10 COMMENTS      16,21 7 x 30, word wrap
//     5 CITY_PROV       9,21  30, left-just.  11 COMMIT_STOP   16,51 hidden: the commit
//     6 POSTALCODE     10,21  7, left, caps   12 DELETE_PROMPT 16,51 waits for one key
#include "update/update_form.h"

#include <memory>
#include <span>
#include <string>

#include "platform/keys.h"
#include "program/program.h"
#include "screen/fields.h"
#include "screen/screen.h"
#include "store/operations.h"

namespace rollbook {
namespace {

using screen::EntryField;
using screen::FieldColours;
using screen::kReverseColour;

constexpr int START_STOP = 1;
constexpr int COMMIT_STOP = 11;
constexpr int DELETE_PROMPT = 12;

constexpr uint8_t kBase = 0x07;
constexpr uint8_t kYellow = 0x0E;
constexpr uint8_t kMessageColour = 0x0F;
constexpr uint8_t kFieldColour = 0x0B;
constexpr uint8_t kEditColour = 0x1F;

// The procedure's own variables, kept from one call to the next.
struct UpdAddresLocals {
  store::Text<32> ERROR_TEXT;
  UpdAddresLocals() { ERROR_TEXT.fill(' '); }
};

void DrawForm(screen::Screen& s) {
  // Colour rectangles first; the texts then take the colour painted under them.
  s.Paint(5, 21, 11, 1, kFieldColour);
  s.Paint(5, 7, 12, 13, 0x0A);
  s.Paint(2, 20, 2, 18, 0x0D);
  s.Paint(1, 1, 1, 54, kYellow);
  s.Paint(1, 55, 17, 1, kYellow);
  s.Paint(2, 6, 15, 1, 0x0A);

  s.WriteAt(1, 1, "\xC9" + std::string(53, '\xCD') + "\xBB", kYellow);
  for (int row = 2; row <= 22; ++row) {
    s.WriteAt(row, 1, "\xBA", kYellow);
    s.WriteAt(row, 55, "\xBA", kYellow);
  }
  s.WriteAt(23, 1, "\xC8" + std::string(53, '\xCD') + "\xBC", kYellow);

  s.WriteAt(2, 20, "Update Rollbook", std::nullopt);
  struct Label {
    int row;
    const char* text;
  };
  static constexpr Label kLabels[] = {
      {5, "Last Name"},  {6, "First Name"},    {8, "Address"},
      {9, "City/Prov"},  {10, "Postal Code"},  {11, "Phone Number"},
      {13, "Birthdate"}, {15, "Last updated"}, {16, "COMMENTS"},
  };
  for (const Label& label : kLabels) {
    std::string text(label.text);
    text.resize(13, ' ');  // blanks up to column 18
    text += ':';           // the colon in column 19
    s.WriteAt(label.row, 6, text, std::nullopt);
  }
}

template <size_t N>
std::span<char> Var(store::Text<N>& text) {
  return std::span<char>(text.data(), N);
}

std::unique_ptr<screen::Field> Coloured(std::unique_ptr<screen::Field> field, uint8_t normal,
                                        int edit) {
  field->set_colours(FieldColours{normal, edit});
  return field;
}

void AddFields(screen::Screen& s, store::AddresFile& addres) {
  store::AddressRecord& r = addres.ADD;
  s.AddField(std::make_unique<screen::StopField>(3, 44));  // START_STOP
  s.AddField(Coloured(std::make_unique<EntryField>(5, 21, Var(r.LNAME), screen::kRequired), 0,
                      kEditColour));
  s.AddField(Coloured(std::make_unique<EntryField>(6, 21, Var(r.FNAME), screen::kRequired), 0,
                      kEditColour));
  s.AddField(Coloured(std::make_unique<EntryField>(8, 21, Var(r.ADDRESS)), 0, kEditColour));
  s.AddField(Coloured(std::make_unique<EntryField>(9, 21, Var(r.CITY_PROV), screen::kLeftJustify),
                      0, kReverseColour));
  s.AddField(Coloured(std::make_unique<EntryField>(10, 21, Var(r.POSTALCODE),
                                                   screen::kLeftJustify | screen::kUpperCase),
                      0, kReverseColour));
  s.AddField(Coloured(std::make_unique<EntryField>(11, 21, Var(r.PHONE), "(###)###-####",
                                                   screen::kInsertMode | screen::kUpperCase),
                      0, kEditColour));
  s.AddField(Coloured(std::make_unique<EntryField>(13, 21, &r.BIRTHDATE, screen::Picture::kDate,
                                                   screen::kInsertMode | screen::kNumLock),
                      0, kReverseColour));
  s.AddField(
      Coloured(std::make_unique<EntryField>(15, 21, Var(r.MISCELLANEOU), screen::kLeftJustify),
               kFieldColour, kEditColour));
  s.AddField(
      Coloured(std::make_unique<screen::TextBoxField>(
                   16, 21, store::kMemoLines, store::kMemoLineWidth,
                   std::span<char>(addres.COMMENTS.data(), store::kMemoSize), screen::kWordWrap),
               kFieldColour, kEditColour));
  s.AddField(std::make_unique<screen::StopField>(16, 51));   // COMMIT_STOP
  s.AddField(std::make_unique<screen::PauseField>(16, 51));  // DELETE_PROMPT
}

// Shows MESSAGE in MESSAGE_FIELD, except while the engine passes forward through the form on its
// own (the auto-complete pass), so the line does not flicker field by field.
void SHOW_MESSAGE(Program& p) {
  screen::Screen& s = p.screen;
  if (s.LAST_FIELD() > 1 && s.LAST_KEY() == 0 && s.NEXT_FIELD() > s.LAST_FIELD()) return;
  s.WriteAt(3, 14, store::View(p.globals.MESSAGE), kMessageColour);
}

void Commit(Program& p) {
  store::AddresFile& ADDRES = p.ADDRES;
  int16_t action = p.globals.ACTION;
  const char* doing = nullptr;
  switch (action) {
    case 1:
      store::ADD(ADDRES);
      doing = "Adding to ADDRES";
      break;
    case 2:
      store::PUT(ADDRES);
      doing = "Changing ADDRES";
      break;
    case 3:
      store::DELETE(ADDRES);
      doing = "Deleting from ADDRES";
      break;
    default:
      break;
  }
  if (doing != nullptr && !store::ERRTEXT(ADDRES).empty()) {
    auto& locals = p.LocalsOf<UpdAddresLocals>();
    std::string text = "Error: " + std::string(store::ERRTEXT(ADDRES)) + " " + doing;
    store::Assign(locals.ERROR_TEXT, text);  // the 32 characters of ERROR_TEXT: the rest is lost
    if (p.stop_screen != nullptr) p.stop_screen->SHOW_STOP(store::View(locals.ERROR_TEXT));
  }
  p.globals.ACTION = 0;
}

}  // namespace

void UPD_ADDRES(Program& p) {
  screen::Screen& s = p.screen;
  screen::Window window = s.OPEN_SCREEN(2, 14, 23, 55, kBase);
  DrawForm(s);
  s.PLACE_CURSOR();
  AddFields(s, p.ADDRES);
  s.SHOW_FIELDS();

  for (;;) {
    store::Assign(p.globals.MESSAGE, screen::CENTRE_TEXT(store::View(p.globals.MESSAGE), 30));
    SHOW_MESSAGE(p);
    s.CLEAR_TRAPS();
    s.TRAP_KEY(platform::kCtrlEnter);
    s.TRAP_KEY(platform::kCtrlEsc);
    s.ACCEPT();
    int key = s.LAST_KEY();
    if (key == platform::kCtrlEsc) return;

    switch (p.globals.ACTION) {
      case 1:
        store::Assign(p.globals.MESSAGE, "Record will be Added");
        break;
      case 2:
        store::Assign(p.globals.MESSAGE, "Record will be Changed");
        break;
      case 3:
        store::Assign(p.globals.MESSAGE, "Press Enter to Delete");
        break;
      default:
        break;
    }

    int field = s.LAST_FIELD();
    if (key == platform::kCtrlEnter && field != DELETE_PROMPT) {
      // Commit through the remaining fields: each is completed as on Enter, and a blank
      // required field stops the pass there.
      s.TAKE_FIELDS();
      s.GOTO_FIELD(field);
      s.COMPLETE_REST();
      continue;
    }
    switch (field) {
      case START_STOP:
        if (key == platform::kEsc) return;
        if (p.globals.ACTION == 3) s.GOTO_FIELD(DELETE_PROMPT);  // a delete skips the data fields
        break;
      case COMMIT_STOP:
        Commit(p);
        return;
      case DELETE_PROMPT:
        if (key == platform::kEnter || key == platform::kCtrlEnter) {
          s.GOTO_FIELD(COMMIT_STOP);
        } else {
          s.SOUND_BEEP();
        }
        break;
      default:
        break;
    }
  }
}

}  // namespace rollbook
