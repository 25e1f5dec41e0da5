// The red box of the stop screen, the fatal report and the critical-error prompt, drawn straight
// into the frame so that neither the colour override nor the current colour touches it.
#ifndef ROLLBOOK_SHELL_ERROR_BOX_H_
#define ROLLBOOK_SHELL_ERROR_BOX_H_

#include <cstdint>
#include <string_view>

#include "platform/console.h"
#include "platform/process.h"

namespace rollbook {

inline constexpr uint8_t kErrorBoxColour = 0x4F;  // bright white on red
inline constexpr uint8_t kErrorHighlight = 0x4E;  // yellow on red: the letter of a choice
inline constexpr uint8_t kShadowColour = 0x08;    // dark grey on black over what lies beneath

// A double-line frame on rows top..bottom and columns left..right, the inside cleared, all in
// kErrorBoxColour; the shadow darkens the column right of the box and the row below it, each
// shifted by one, leaving their characters.
void DrawErrorBox(platform::Frame& frame, int top, int left, int bottom, int right);

// Writes `text` from (row, col) in `attr`, cut at column 80.
void PutText(platform::Frame& frame, int row, int col, std::string_view text, uint8_t attr);

// The column at which `text` starts when centred over columns left..right.
int CentredColumn(std::string_view text, int left, int right);

// Ends the program through `process` (its exit hooks close the file set).
[[noreturn]] void EndProgram(platform::Process& process, int code);

}  // namespace rollbook

#endif  // ROLLBOOK_SHELL_ERROR_BOX_H_
