/*
 * Asks isatty afresh on each call; a closed stream counts as no terminal.
 */
#include "platform/standard_streams.h"

#include <unistd.h>

namespace rollbook::platform {

bool StandardErrorIsTerminal() { return isatty(STDERR_FILENO) == 1; }
bool StandardOutputIsTerminal() { return isatty(STDOUT_FILENO) == 1; }

}  // namespace rollbook::platform
