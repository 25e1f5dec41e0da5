#include "platform/key_decoder.h"

#include <vector>

#include "platform/cp437.h"
#include "platform/keys.h"

namespace rollbook::platform {
namespace {

constexpr uint8_t kEscByte = 0x1B;

// How an answer to DECRQSS starts: validity (0 or 1), '$', 'r'.
constexpr std::string_view kDcsAnswerStart = "?$r";

// Modifier bits, after the parameter's 1 is taken off.
constexpr int kShift = 1;
constexpr int kAlt = 2;
constexpr int kCtrl = 4;
constexpr int kSuper = 8;
constexpr int kHyper = 16;
constexpr int kMeta = 32;
constexpr int kLocks = 64 | 128;  // Caps Lock, Num Lock

// Key numbers of the kitty protocol for keys without a character of their own.
constexpr int kKittyPause = 57362;
constexpr int kKittyKeypadFirst = 57399;  // KP_0
constexpr int kKittyKeypadLast = 57427;   // KP_BEGIN

int ModifierBits(int parameter) { return parameter <= 1 ? 0 : (parameter - 1) & ~kLocks; }

// A control byte as the terminal sends it for a key.
int ControlKey(uint8_t byte) {
  switch (byte) {
    case 0x03:
      return kCtrlBreak;  // Ctrl-C
    case 0x08:
      return kBackspace;  // Ctrl-H
    case 0x09:
      return kTab;
    case 0x0A:  // LF: keypad Enter in alacritty (and Ctrl-J, which sends the same byte)
    case 0x0D:
      return kEnter;
    case 0x13:
      return kCtrlEnter;  // Ctrl-S
    case 0x18:
      return kCtrlEsc;  // Ctrl-X
    case kEscByte:
      return kEsc;
    case 0x7F:
      return kBackspace;
    default:
      break;
  }
  if (byte >= 1 && byte <= 26) return byte;  // other Ctrl-letters keep their control code
  return kUnknownKey;                        // NUL, Ctrl-\ Ctrl-] Ctrl-^ Ctrl-_
}

// A named key with modifiers: the Ctrl variants the program knows, else the key itself.
int Modified(int key, int bits) {
  if (bits & kCtrl) {
    switch (key) {
      case kHome:
      case kPgUp:
        return kCtrlPgUp;
      case kEnd:
      case kPgDn:
        return kCtrlPgDn;
      case kLeft:
        return kCtrlLeft;
      case kRight:
        return kCtrlRight;
      case kEnter:
        return kCtrlEnter;
      case kEsc:
        return kCtrlEsc;
      default:
        break;
    }
  }
  if ((bits & kShift) && key == kTab) return kShiftTab;
  return key;
}

// Function key F`n` (1-12). F2 and F10 stand for Ctrl-Enter and Ctrl-Esc.
int FunctionKey(int n) {
  if (n == 2) return kCtrlEnter;
  if (n == 10) return kCtrlEsc;
  return kF1 + n - 1;
}

// The number of a CSI ... ~ sequence.
int TildeKey(int number) {
  switch (number) {
    case 1:
    case 7:
      return kHome;
    case 2:
      return kIns;
    case 3:
      return kDel;
    case 4:
    case 8:
      return kEnd;
    case 5:
      return kPgUp;
    case 6:
      return kPgDn;
    case 11:
    case 12:
    case 13:
    case 14:
    case 15:
      return FunctionKey(number - 10);
    case 17:
    case 18:
    case 19:
    case 20:
    case 21:
      return FunctionKey(number - 11);
    case 23:
    case 24:
      return FunctionKey(number - 12);
    default:
      return kUnknownKey;
  }
}

// A keypad key of the kitty protocol, as the key or character it stands for.
int KittyKeypadKey(int number) {
  static constexpr int kKeys[] = {
      '0',         '1',   '2',   '3',   '4',   '5',    '6',  '7',  '8',   '9',
      '.',         '/',   '*',   '-',   '+',   kEnter, '=',  ',',  kLeft, kRight,
      kUp,         kDown, kPgUp, kPgDn, kHome, kEnd,   kIns, kDel,
      kUnknownKey,  // KP_BEGIN
  };
  static_assert(sizeof kKeys / sizeof kKeys[0] == kKittyKeypadLast - kKittyKeypadFirst + 1);
  return kKeys[number - kKittyKeypadFirst];
}

// A key given by its number (a Unicode code point, or a kitty key number) and modifier bits.
int NumberedKey(int number, int bits) {
  switch (number) {
    case 27:
      return Modified(kEsc, bits);
    case 13:
      return Modified(kEnter, bits);
    case 9:
      return Modified(kTab, bits);
    case 8:
    case 127:
      return kBackspace;
    case kKittyPause:
      return (bits & kCtrl) ? kCtrlBreak : kUnknownKey;
    default:
      break;
  }
  if (number >= kKittyKeypadFirst && number <= kKittyKeypadLast) {
    int key = KittyKeypadKey(number);
    return key >= 256 ? Modified(key, bits) : key;
  }
  if (bits & (kAlt | kSuper | kHyper | kMeta)) return kUnknownKey;
  if (bits & kCtrl) {
    if ((number >= 'a' && number <= 'z') || (number >= '@' && number <= '_')) {
      return ControlKey(static_cast<uint8_t>(number & 0x1F));
    }
    return kUnknownKey;
  }
  if ((bits & kShift) && number >= 'a' && number <= 'z') number -= 'a' - 'A';
  if (number < 0 || number > 0x10FFFF) return kUnknownKey;
  int byte = UnicodeToCp437(static_cast<char32_t>(number));
  return byte >= 32 ? byte : kUnknownKey;
}

// Parameters of a sequence: fields separated by ';', each of sub-fields separated by ':'. An
// empty sub-field is -1. False for a parameter string that no key sequence has.
bool ParseParams(std::string_view text, std::vector<std::vector<int>>* fields) {
  fields->assign(1, std::vector<int>(1, -1));
  for (char c : text) {
    if (c == ';') {
      fields->push_back(std::vector<int>(1, -1));
    } else if (c == ':') {
      fields->back().push_back(-1);
    } else if (c >= '0' && c <= '9') {
      int& value = fields->back().back();
      if (value < 0) value = 0;
      if (value > 9999999) return false;
      value = value * 10 + (c - '0');
    } else {
      return false;  // private markers (< = > ?) and intermediate bytes: not a key
    }
    if (fields->size() > 4 || fields->back().size() > 4) return false;
  }
  return true;
}

// Sub-field `sub` of field `index`, or `fallback` when absent or empty.
int Param(const std::vector<std::vector<int>>& fields, size_t index, size_t sub, int fallback) {
  if (index >= fields.size() || sub >= fields[index].size() || fields[index][sub] < 0) {
    return fallback;
  }
  return fields[index][sub];
}

// The key of a final byte that names a cursor or editing key, in CSI and SS3 alike.
int LetterKey(uint8_t final) {
  switch (final) {
    case 'A':
      return kUp;
    case 'B':
      return kDown;
    case 'C':
      return kRight;
    case 'D':
      return kLeft;
    case 'H':
      return kHome;
    case 'F':
      return kEnd;
    case 'P':
      return kF1;
    case 'Q':
      return FunctionKey(2);
    case 'R':
      return kF1 + 2;
    case 'S':
      return kF1 + 3;
    default:
      return kUnknownKey;
  }
}

}  // namespace

void KeyDecoder::Feed(std::string_view bytes) {
  for (char c : bytes) Feed(static_cast<uint8_t>(c));
}

void KeyDecoder::Reset() {
  state_ = State::kGround;
  params_.clear();
  overflow_ = false;
  continuation_left_ = 0;
}

void KeyDecoder::Feed(uint8_t byte) {
  switch (state_) {
    case State::kGround:
      Ground(byte);
      return;
    case State::kAfterEsc:
      if (byte == '[') {
        state_ = State::kCsi;
      } else if (byte == 'O') {
        state_ = State::kSs3;
      } else if (byte == 'P') {
        state_ = State::kDcs;
      } else if (byte >= 0x20 && byte < 0x7F) {
        Emit(kUnknownKey);  // Alt and a character
        Reset();
      } else {
        Emit(kEsc);  // Esc, then a key of its own
        Reset();
        Ground(byte);
      }
      return;
    case State::kCsi:
      if (byte == '[' && params_.empty() && !overflow_) {
        state_ = State::kCsiBracket;
        return;
      }
      [[fallthrough]];
    case State::kSs3:
      if (byte >= 0x20 && byte <= 0x3F) {  // parameter and intermediate bytes
        if (params_.size() < kMaxParams) {
          params_.push_back(static_cast<char>(byte));
        } else {
          overflow_ = true;
        }
        return;
      }
      if (byte >= 0x40 && byte <= 0x7E) {  // final byte
        if (state_ == State::kCsi && byte == 'c' && !params_.empty() && params_[0] == '?') {
          ++device_attributes_;  // the terminal's answer to CSI c
          Reset();
          return;
        }
        int key = kUnknownKey;
        if (!overflow_) key = state_ == State::kCsi ? CsiKey(byte) : Ss3Key(byte);
        // A release event of the kitty protocol is no key press: drop it silently.
        if (key != kNoKey) Emit(key);
        Reset();
        return;
      }
      // A byte that cannot be inside a sequence: the sequence is broken; the byte stands alone.
      Emit(kUnknownKey);
      Reset();
      Ground(byte);
      return;
    case State::kCsiBracket:  // Linux console F1-F5: CSI [ A .. CSI [ E
      if (byte >= 'A' && byte <= 'E') {
        Emit(FunctionKey(byte - 'A' + 1));
        Reset();
      } else {
        Emit(kUnknownKey);
        Reset();
        if (byte < 0x20 || byte >= 0x7F) Ground(byte);
      }
      return;
    case State::kUtf8:
      Utf8Byte(byte);
      return;
    case State::kDcs:
    case State::kDcsEsc:
      DcsByte(byte);
      return;
  }
}

void KeyDecoder::DcsByte(uint8_t byte) {
  if (state_ == State::kDcsEsc) {
    if (byte != '\\') {
      // An answer is never cut by ESC: whatever this is, it is no answer.
      DcsWasNoAnswer();
      Feed(kEscByte);
      Feed(byte);
      return;
    }
    // "1$r" or "0$r", then the setting: for the cursor style "Ps q", Ps one digit. Older terminals
    // swapped 0 and 1, so the setting itself tells whether it was answered.
    std::string_view setting = std::string_view(params_).substr(kDcsAnswerStart.size());
    if (setting.size() == 3 && setting[0] >= '0' && setting[0] <= '9' &&
        setting.substr(1) == " q") {
      cursor_style_ = setting[0] - '0';
    }
    Reset();
    return;
  }
  if (byte == kEscByte && params_.size() >= kDcsAnswerStart.size()) {
    state_ = State::kDcsEsc;
    return;
  }
  size_t at = params_.size();
  bool fits = at < kDcsAnswerStart.size()
                  ? (at == 0 ? byte == '0' || byte == '1' : byte == kDcsAnswerStart[at])
                  : byte >= 0x20 && byte <= 0x7E;
  if (!fits) {
    DcsWasNoAnswer();
    Feed(byte);
    return;
  }
  if (params_.size() < kMaxParams) {
    params_.push_back(static_cast<char>(byte));
  } else {
    overflow_ = true;  // an answer too long to be one asked for: read to its end and dropped
  }
}

void KeyDecoder::DcsWasNoAnswer() {
  std::string typed = params_;
  Emit(kUnknownKey);  // Alt-P
  Reset();
  Feed(typed);
}

bool KeyDecoder::TakeCursorStyle(int* style) {
  if (cursor_style_ < 0) return false;
  *style = cursor_style_;
  cursor_style_ = -1;
  return true;
}

int KeyDecoder::TakeDeviceAttributes() {
  int n = device_attributes_;
  device_attributes_ = 0;
  return n;
}

void KeyDecoder::Ground(uint8_t byte) {
  if (byte == kEscByte) {
    state_ = State::kAfterEsc;
  } else if (byte >= 0x20 && byte < 0x7F) {
    Emit(byte);
  } else if (byte < 0x20 || byte == 0x7F) {
    Emit(ControlKey(byte));
  } else if (byte >= 0xC2 && byte <= 0xF4) {
    // Lead byte of a UTF-8 character; the ranges keep out overlong forms and surrogates.
    state_ = State::kUtf8;
    next_low_ = 0x80;
    next_high_ = 0xBF;
    if (byte < 0xE0) {
      continuation_left_ = 1;
      code_point_ = byte & 0x1F;
    } else if (byte < 0xF0) {
      continuation_left_ = 2;
      code_point_ = byte & 0x0F;
      if (byte == 0xE0) next_low_ = 0xA0;
      if (byte == 0xED) next_high_ = 0x9F;
    } else {
      continuation_left_ = 3;
      code_point_ = byte & 0x07;
      if (byte == 0xF0) next_low_ = 0x90;
      if (byte == 0xF4) next_high_ = 0x8F;
    }
  } else {
    Emit(kUnknownKey);  // a stray continuation byte, or a byte UTF-8 never uses
  }
}

void KeyDecoder::Utf8Byte(uint8_t byte) {
  if (byte < next_low_ || byte > next_high_) {
    Emit(kUnknownKey);
    Reset();
    if (byte < 0x80 || byte >= 0xC0) Ground(byte);
    return;
  }
  code_point_ = (code_point_ << 6) | (byte & 0x3F);
  next_low_ = 0x80;
  next_high_ = 0xBF;
  if (--continuation_left_ > 0) return;
  int cp437 = UnicodeToCp437(code_point_);
  // Glyphs of the control range would read as Ctrl-letters: a typed character is 32 to 255.
  Emit(cp437 >= 32 ? cp437 : kUnknownKey);
  Reset();
}

int KeyDecoder::WaitMs() const {
  switch (state_) {
    case State::kGround:
      return -1;
    case State::kAfterEsc:
      return kLoneEscWaitMs;
    default:
      return kSequenceWaitMs;
  }
}

void KeyDecoder::TimeoutPassed() {
  if (state_ == State::kGround) return;
  if (state_ == State::kDcs || state_ == State::kDcsEsc) {
    bool esc = state_ == State::kDcsEsc;
    DcsWasNoAnswer();
    if (esc) Feed(kEscByte);
    TimeoutPassed();  // what is pending of those bytes now
    return;
  }
  Emit(state_ == State::kAfterEsc ? kEsc : kUnknownKey);
  Reset();
}

bool KeyDecoder::Next(int* key) {
  if (out_.empty()) return false;
  *key = out_.front();
  out_.pop_front();
  return true;
}

// Returns kNoKey for an event to be dropped without a beep (a key release).
int KeyDecoder::CsiKey(uint8_t final) const {
  std::vector<std::vector<int>> fields;
  if (!ParseParams(params_, &fields)) return kUnknownKey;
  int bits = ModifierBits(Param(fields, 1, 0, 1));
  switch (final) {
    case '~':
    case '^':    // rxvt: Ctrl
    case '$':    // rxvt: Shift
    case '@': {  // rxvt: Ctrl-Shift
      int number = Param(fields, 0, 0, -1);
      if (number == 27 && final == '~') {  // CSI 27 ; modifiers ; key ~
        return NumberedKey(Param(fields, 2, 0, -1), ModifierBits(Param(fields, 1, 0, 1)));
      }
      if (final == '^') bits |= kCtrl;
      if (final == '$') bits |= kShift;
      if (final == '@') bits |= kCtrl | kShift;
      int key = TildeKey(number);
      return key == kUnknownKey ? key : Modified(key, bits);
    }
    case 'u': {
      int event = Param(fields, 1, 1, 1);  // 1 press, 2 repeat, 3 release
      if (event == 3) return kNoKey;
      return NumberedKey(Param(fields, 0, 0, -1), bits);
    }
    case 'Z':
      return kShiftTab;
    case 'a':
      return kUp;  // rxvt: Shift and an arrow
    case 'b':
      return kDown;
    case 'c':
      return kRight;
    case 'd':
      return kLeft;
    default: {
      int key = LetterKey(final);
      return key == kUnknownKey ? key : Modified(key, bits);
    }
  }
}

int KeyDecoder::Ss3Key(uint8_t final) const {
  std::vector<std::vector<int>> fields;
  if (!ParseParams(params_, &fields)) return kUnknownKey;
  // ESC O 5 C (old xterm) and ESC O 1;5C both carry the modifiers in the last field.
  int bits = ModifierBits(Param(fields, fields.size() - 1, 0, 1));
  if (final >= 'p' && final <= 'y') return '0' + (final - 'p');  // application keypad digits
  switch (final) {
    case 'j':
      return '*';
    case 'k':
      return '+';
    case 'l':
      return ',';
    case 'm':
      return '-';
    case 'n':
      return '.';
    case 'o':
      return '/';
    case 'X':
      return '=';
    case 'M':
      return Modified(kEnter, bits);  // keypad Enter
    case 'I':
      return Modified(kTab, bits);
    case 'a':
      return kUp;  // rxvt: Ctrl and an arrow
    case 'b':
      return kDown;
    case 'c':
      return kCtrlRight;
    case 'd':
      return kCtrlLeft;
    default: {
      int key = LetterKey(final);
      return key == kUnknownKey ? key : Modified(key, bits);
    }
  }
}

}  // namespace rollbook::platform
