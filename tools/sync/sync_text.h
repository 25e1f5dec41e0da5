// Text from a server or a card made safe for a terminal: every control byte (0x00-0x1F, 0x7F)
// is shown as "\xNN", a backslash as "\\". Bytes from 0x80 up pass as they are (UTF-8).
#ifndef ROLLBOOK_TOOLS_SYNC_SYNC_TEXT_H_
#define ROLLBOOK_TOOLS_SYNC_SYNC_TEXT_H_

#include <string>
#include <string_view>

namespace rollbook::tools::sync {

std::string Printable(std::string_view text);

}  // namespace rollbook::tools::sync

#endif  // ROLLBOOK_TOOLS_SYNC_SYNC_TEXT_H_
