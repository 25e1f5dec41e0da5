// The printed listings until the report layer provides them: each returns at once. The report
// layer's reports/listings.h and its procedures replace this file.
#include "shell/program.h"

namespace rollbook {

void RPT_LNAME(Program&) {}
void RPT_FNAME(Program&) {}
void SHORT_PHONE(Program&) {}

}  // namespace rollbook
