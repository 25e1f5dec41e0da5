// G_OPENFILES: opens the file ADDRES at start-up; creates it when the data file is missing,
// rebuilds its key files when one is missing, and stops the program on any other error.
#ifndef ROLLBOOK_SHELL_OPEN_FILES_H_
#define ROLLBOOK_SHELL_OPEN_FILES_H_

#include "program/program.h"

namespace rollbook {

// REQUIRES: the colour override is light grey on black and the screen is blank.
// On return ADDRES is open, the screen is blank and the override is light grey on black.
void G_OPENFILES(Program& program);

}  // namespace rollbook

#endif  // ROLLBOOK_SHELL_OPEN_FILES_H_
