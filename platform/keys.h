// Key codes as the program sees them.
//
// A typed character is its code page 437 code, 32 to 255. Every other key has a code of 256 or
// more; the codes the screens compare with are fixed (Esc 256 ... Ctrl-PgDn 288), the others are
// this program's own. Control letters that the program reads (Ctrl-Q) keep their control code 1
// to 26.
#ifndef ROLLBOOK_PLATFORM_KEYS_H_
#define ROLLBOOK_PLATFORM_KEYS_H_

namespace rollbook::platform {

inline constexpr int kNoKey = 0;

inline constexpr int kCtrlQ = 17;  // Ctrl-letter: 1 (Ctrl-A) to 26 (Ctrl-Z)
// Handled by the terminal console itself, never handed to the screens: Ctrl-L repaints the
// terminal, Ctrl-Z suspends the program.
inline constexpr int kCtrlL = 12;
inline constexpr int kCtrlZ = 26;

inline constexpr int kEsc = 256;
inline constexpr int kEnter = 257;
inline constexpr int kBackspace = 258;
inline constexpr int kTab = 259;
inline constexpr int kShiftTab = 260;
inline constexpr int kHome = 261;
inline constexpr int kUp = 262;
inline constexpr int kPgUp = 263;
inline constexpr int kLeft = 265;
inline constexpr int kRight = 267;
inline constexpr int kEnd = 268;
inline constexpr int kDown = 269;
inline constexpr int kPgDn = 270;
inline constexpr int kIns = 271;
inline constexpr int kDel = 272;
inline constexpr int kCtrlEsc = 279;
inline constexpr int kCtrlEnter = 280;
inline constexpr int kCtrlPgUp = 284;
inline constexpr int kCtrlLeft = 285;
inline constexpr int kCtrlRight = 287;
inline constexpr int kCtrlPgDn = 288;
inline constexpr int kCtrlBreak = 300;
inline constexpr int kF1 = 301;  // F1 .. F12 are kF1 + 0 .. kF1 + 11

// True for a code that stands for a typed character.
constexpr bool IsCharacterKey(int key) { return key >= 32 && key <= 255; }

}  // namespace rollbook::platform

#endif  // ROLLBOOK_PLATFORM_KEYS_H_
