// Turns the bytes a terminal sends for key presses into key codes (platform/keys.h).
//
// Accepted forms, any mix of them:
//   bytes         printable ASCII; control bytes (CR Enter, 0x7F and 0x08 Backspace, TAB, ...);
//                 UTF-8, mapped back to the code page 437 byte of its glyph
//   CSI ... final arrows, Home/End (CSI H/F, CSI 1~/4~, CSI 7~/8~), Ins, Del, PgUp, PgDn,
//                 F1-F12, Shift-Tab (CSI Z), each with an optional modifier parameter (CSI 1;5H);
//                 the rxvt forms ending in ^ $ @; the Linux console's CSI [A .. CSI [E
//   SS3 final     ESC O A .. ESC O D, ESC O H/F, ESC O P .. ESC O S, the application keypad
//   CSI 27;m;k~   a key k with modifiers m (xterm modifyOtherKeys)
//   CSI k;m u     a key k with modifiers m (the kitty keyboard protocol, CSI u); release events
//                 are dropped
// A modifier parameter is 1 + a bit mask: 1 Shift, 2 Alt, 4 Ctrl, 8 Super, 16 Hyper, 32 Meta,
// 64 Caps Lock, 128 Num Lock; the lock bits are ignored.
//
// Keys that many terminals cannot send have alternates that every terminal can:
//   Ctrl-Esc   <= Ctrl-Esc, F10, Ctrl-X
//   Ctrl-Enter <= Ctrl-Enter, F2, Ctrl-S
//   Enter      <= CR, LF (keypad Enter in some terminals; Ctrl-J too, which sends the same byte)
//   Ctrl-PgUp  <= Ctrl-PgUp, Ctrl-Home
//   Ctrl-PgDn  <= Ctrl-PgDn, Ctrl-End
//   Ctrl-Break <= Ctrl-C, Ctrl-Pause
// Other control letters come out as their control code 1 to 26 (Ctrl-Q is 17).
//
// A lone ESC stays pending until the next byte, or until the caller reports that WaitMs() passed
// without one: then it is the Esc key. A sequence the decoder does not know, an invalid UTF-8
// byte, a character without a code page 437 glyph and an Alt-modified character come out as
// kUnknownKey (the caller beeps); none of their bytes ever comes out as typed characters.
//
// The terminal's answers to the console's queries arrive among the keys and are taken out of them,
// silently:
//   DCS 1 $ r Ps SP q ST   the cursor style (the answer to DECRQSS SP q); ST is ESC backslash
//   DCS 0 $ r ... ST       a request the terminal does not answer
//   CSI ? Ps ; ... c       the primary device attributes (every terminal answers CSI c)
// An ESC P that does not go on as such an answer is Alt-P, and the bytes after it are keys again.
#ifndef ROLLBOOK_PLATFORM_KEY_DECODER_H_
#define ROLLBOOK_PLATFORM_KEY_DECODER_H_

#include <cstdint>
#include <deque>
#include <string>
#include <string_view>

namespace rollbook::platform {

// Decoder output for input that is no key of the program.
inline constexpr int kUnknownKey = -1;

class KeyDecoder {
 public:
  // How long a lone ESC waits for the rest of a sequence before it counts as the Esc key.
  static constexpr int kLoneEscWaitMs = 25;
  // How long a started sequence or UTF-8 character waits for its remaining bytes.
  static constexpr int kSequenceWaitMs = 200;

  void Feed(uint8_t byte);
  void Feed(std::string_view bytes);

  // Milliseconds the caller should wait for more bytes before it calls TimeoutPassed(); -1 when
  // nothing is pending.
  int WaitMs() const;
  // No byte came for WaitMs(): a lone ESC becomes Esc, an unfinished sequence kUnknownKey.
  void TimeoutPassed();

  // Takes the next decoded key (or kUnknownKey). False when there is none.
  bool Next(int* key);
  bool HasOutput() const { return !out_.empty(); }

  // The cursor style the terminal reported (0-9), once; false when none came since the last call.
  bool TakeCursorStyle(int* style);
  // Device attribute answers that came since the last call.
  int TakeDeviceAttributes();

 private:
  enum class State { kGround, kAfterEsc, kCsi, kCsiBracket, kSs3, kUtf8, kDcs, kDcsEsc };

  void Ground(uint8_t byte);
  void Utf8Byte(uint8_t byte);
  void Emit(int key) { out_.push_back(key); }
  void Reset();
  void DcsByte(uint8_t byte);
  // The ESC P read so far was no answer: Alt-P, then its bytes as keys.
  void DcsWasNoAnswer();
  int CsiKey(uint8_t final) const;
  int Ss3Key(uint8_t final) const;

  // Longest parameter string kept; a longer sequence is read to its end and dropped.
  static constexpr size_t kMaxParams = 32;

  State state_ = State::kGround;
  std::string params_;  // parameter and intermediate bytes of the sequence being read
  bool overflow_ = false;
  char32_t code_point_ = 0;  // UTF-8 character being read
  int continuation_left_ = 0;
  uint8_t next_low_ = 0x80, next_high_ = 0xBF;  // range allowed for the next continuation byte
  std::deque<int> out_;
  int cursor_style_ = -1;  // reported and not yet taken; -1 none
  int device_attributes_ = 0;
};

}  // namespace rollbook::platform

#endif  // ROLLBOOK_PLATFORM_KEY_DECODER_H_
