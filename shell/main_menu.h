// MAIN, the main menu: the two browses, the three printed listings and the way out, with today's
// date and the time of day.
#ifndef ROLLBOOK_SHELL_MAIN_MENU_H_
#define ROLLBOOK_SHELL_MAIN_MENU_H_

#include "program/program.h"

namespace rollbook {

// Runs the menu until the user leaves it (Esc, Ctrl-Esc or "Quit"); calls SHO_LNAME, SHO_FNAME,
// RPT_LNAME, RPT_FNAME and SHORT_PHONE through the procedure table.
void MAIN(Program& p);

}  // namespace rollbook

#endif  // ROLLBOOK_SHELL_MAIN_MENU_H_
