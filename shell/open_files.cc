#include "shell/open_files.h"

#include <string>

#include "screen/screen.h"
#include "store/errors.h"
#include "store/operations.h"

namespace rollbook {

void G_OPENFILES(Program& program) {
  screen::Screen& scr = program.screen;
  store::AddresFile& ADDRES = program.ADDRES;

  // The opening line stays on row 25 while the file set is opened; show it before the open
  // starts, as the screen is otherwise only brought up to date when a key is awaited.
  scr.WRITE_TEXT(25, 1, screen::CENTRE_TEXT("OPENING FILE: ADDRES", 80));
  scr.Present();

  store::OPEN(ADDRES);
  if (store::ERRCODE(ADDRES) == store::kKeyFileMustBeRebuilt) {
    scr.FORCE_COLOURS(0, 7);
    scr.WRITE_TEXT(25, 1, screen::CENTRE_TEXT("REBUILDING KEY FILES FOR ADDRES", 80));
    scr.Present();
    store::BUILD(ADDRES);
    scr.FORCE_COLOURS(7, 0);
    scr.CLEAR_AREA(25, 1, 1, 80);
  } else if (store::ERRCODE(ADDRES) == store::kFileNotFound) {
    store::CREATE(ADDRES);
  } else if (!store::ERRTEXT(ADDRES).empty()) {
    // Nothing but quitting from the stop screen leads on from here.
    for (;;) {
      std::string message = "Cannot Open ADDRES - Error: ";
      message += store::ERRTEXT(ADDRES);
      program.stop_screen->SHOW_STOP(message);
    }
  }
  // A change log that was not used is kept aside: the changes in it are not in the set. Said in
  // a box the user answers, so that it is seen.
  if (std::string kept = ADDRES.kept_log(); !kept.empty()) {
    program.stop_screen->SHOW_STOP("Change log not used: kept as " +
                                   kept.substr(kept.rfind('/') + 1));
  }
  scr.CLEAR_AREA();
}

}  // namespace rollbook
