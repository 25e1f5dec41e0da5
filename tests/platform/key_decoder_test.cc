/*
 * Feeds raw terminal bytes to a KeyDecoder and checks the key codes, waiting times and terminal
 * answers that come out. A table of byte strings runs through a helper that feeds a new decoder,
 * reports the timeout and then drains the keys, in that order, because a lone Esc or an unfinished
 * sequence is held back until the timeout. The other hand-driven tests go step by step to watch
 * what is pending between bytes. Answers from the terminal are fetched by calls of their own and
 * do not appear among the keys.
 */
#include "platform/key_decoder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/keys.h"

namespace rollbook::platform {
namespace {

constexpr int U = kUnknownKey;

// Everything the decoder makes of `bytes`, with the pending remainder resolved as after a pause.
std::vector<int> Decode(std::string_view bytes) {
  // A new decoder for each call, so an unfinished sequence in one row cannot run into the next.
  KeyDecoder decoder;
  decoder.Feed(bytes);
  // Without this a row such as "\x1b" would give no key at all, since the decoder would still be
  // waiting for the rest of a sequence.
  decoder.TimeoutPassed();
  std::vector<int> keys;
  int key;
  while (decoder.Next(&key)) keys.push_back(key);
  return keys;
}

// `bytes` is a std::string so that a row can hold a NUL, given with its length. An empty `keys`
// means the input must be swallowed without a trace, as for a key release.
struct KeyCase {
  const char* what;
  std::string bytes;
  std::vector<int> keys;
};

// Where a hex escape is followed by a letter such as 'a', the literal is split in two, because the
// compiler would read "\x80a" as one escape. A modifier parameter is 1 plus a sum of bits: Shift
// 1, Alt 2, Ctrl 4, Caps Lock 64, Num Lock 128. So 5 is Ctrl, 6 is Ctrl-Shift, 69 is Ctrl with
// Caps Lock and 133 is Ctrl with Num Lock; the lock bits must not change the key. In the kitty
// rows a number after a colon in the modifier field is the event: 2 repeats, 3 releases.
const KeyCase kKeyCases[] = {
    // Typed characters and control bytes.
    {"letters", "sm", {'s', 'm'}},
    {"space and tilde", " ~", {' ', '~'}},
    {"Enter is CR", "\r", {kEnter}},
    {"LF is Enter: keypad Enter in alacritty", "\n", {kEnter}},
    {"Backspace DEL and BS", "\x7f\x08", {kBackspace, kBackspace}},
    {"Tab", "\t", {kTab}},
    {"Ctrl-C is Ctrl-Break", "\x03", {kCtrlBreak}},
    {"Ctrl-S is Ctrl-Enter", "\x13", {kCtrlEnter}},
    {"Ctrl-X is Ctrl-Esc", "\x18", {kCtrlEsc}},
    {"Ctrl-Q", "\x11", {kCtrlQ}},
    {"Ctrl-Z", "\x1a", {kCtrlZ}},
    {"other Ctrl-letters", "\x01\x0c", {1, 12}},
    {"NUL and Ctrl-backslash", std::string("\0\x1c", 2), {U, U}},

    // UTF-8 back to code page 437.
    {"e acute", "\xc3\xa9", {0x82}},
    {"box drawing", "\xe2\x95\x94\xe2\x95\x90", {0xC9, 0xCD}},
    {"no-break space", "\xc2\xa0", {0xFF}},
    {"house", "\xe2\x8c\x82", {0x7F}},
    {"no code page 437 glyph", "\xe2\x82\xac", {U}},  // euro sign
    {"glyph of the control range", "\xe2\x98\xba", {U}},
    {"four-byte character", "\xf0\x9f\x98\x80", {U}},
    {"stray continuation",
     "\x80"
     "a",
     {U, 'a'}},
    {"overlong form", "\xc0\xaf", {U, U}},
    {"surrogate", "\xed\xa0\x80", {U, U}},
    {"cut short by ASCII",
     "\xc3"
     "a",
     {U, 'a'}},
    {"C1 control as UTF-8", "\xc2\x9b", {U}},

    // Legacy cursor and editing keys.
    {"arrows", "\x1b[A\x1b[B\x1b[C\x1b[D", {kUp, kDown, kRight, kLeft}},
    {"SS3 arrows", "\x1bOA\x1bOB\x1bOC\x1bOD", {kUp, kDown, kRight, kLeft}},
    {"Home End CSI H F", "\x1b[H\x1b[F", {kHome, kEnd}},
    {"Home End SS3", "\x1bOH\x1bOF", {kHome, kEnd}},
    {"Home End 1~ 4~ (tmux, screen)", "\x1b[1~\x1b[4~", {kHome, kEnd}},
    {"Home End 7~ 8~ (rxvt)", "\x1b[7~\x1b[8~", {kHome, kEnd}},
    {"Ins Del PgUp PgDn", "\x1b[2~\x1b[3~\x1b[5~\x1b[6~", {kIns, kDel, kPgUp, kPgDn}},
    {"Shift-Tab", "\x1b[Z", {kShiftTab}},

    // Function keys; F2 and F10 are the alternates of Ctrl-Enter and Ctrl-Esc.
    {"F1-F4 SS3", "\x1bOP\x1bOQ\x1bOR\x1bOS", {kF1, kCtrlEnter, kF1 + 2, kF1 + 3}},
    {"F1-F5 tilde", "\x1b[11~\x1b[12~\x1b[13~\x1b[15~", {kF1, kCtrlEnter, kF1 + 2, kF1 + 4}},
    {"F6-F12", "\x1b[17~\x1b[21~\x1b[23~\x1b[24~", {kF1 + 5, kCtrlEsc, kF1 + 10, kF1 + 11}},
    {"Linux console F1 F2", "\x1b[[A\x1b[[B", {kF1, kCtrlEnter}},
    {"modified F2", "\x1b[1;2Q", {kCtrlEnter}},

    // Modifier parameters.
    {"Ctrl-PgUp Ctrl-PgDn", "\x1b[5;5~\x1b[6;5~", {kCtrlPgUp, kCtrlPgDn}},
    {"Ctrl-Home Ctrl-End", "\x1b[1;5H\x1b[1;5F", {kCtrlPgUp, kCtrlPgDn}},
    {"Ctrl-Home Ctrl-End tilde", "\x1b[1;5~\x1b[4;5~", {kCtrlPgUp, kCtrlPgDn}},
    {"Ctrl-Left Ctrl-Right", "\x1b[1;5D\x1b[1;5C", {kCtrlLeft, kCtrlRight}},
    {"Ctrl-Shift-Left", "\x1b[1;6D", {kCtrlLeft}},
    {"Shift-Up is Up", "\x1b[1;2A", {kUp}},
    {"Num Lock bit ignored", "\x1b[5;133~", {kCtrlPgUp}},  // 1 + Ctrl + Num Lock
    {"rxvt Ctrl-PgUp Ctrl-Home", "\x1b[5^\x1b[7^", {kCtrlPgUp, kCtrlPgUp}},
    {"rxvt Shift-arrow", "\x1b[a", {kUp}},
    {"rxvt Ctrl-arrow", "\x1bOd\x1bOc", {kCtrlLeft, kCtrlRight}},
    {"old SS3 modifier", "\x1bO5C", {kCtrlRight}},

    // modifyOtherKeys: CSI 27 ; modifiers ; key ~
    {"Ctrl-Esc", "\x1b[27;5;27~", {kCtrlEsc}},
    {"Ctrl-Enter", "\x1b[27;5;13~", {kCtrlEnter}},
    {"Shift-Enter is Enter", "\x1b[27;2;13~", {kEnter}},
    {"Shift-Tab", "\x1b[27;2;9~", {kShiftTab}},
    {"Ctrl-C", "\x1b[27;5;99~", {kCtrlBreak}},
    {"Ctrl-Q", "\x1b[27;5;113~", {kCtrlQ}},
    {"Ctrl-Shift-S", "\x1b[27;6;83~", {kCtrlEnter}},
    {"Shift-a", "\x1b[27;2;97~", {'A'}},
    {"Alt-a", "\x1b[27;3;97~", {U}},
    {"Ctrl-1", "\x1b[27;5;49~", {U}},

    // The kitty protocol: CSI key ; modifiers u
    {"Esc", "\x1b[27u", {kEsc}},
    {"kitty Ctrl-Esc", "\x1b[27;5u", {kCtrlEsc}},
    {"kitty Ctrl-Enter", "\x1b[13;5u", {kCtrlEnter}},
    {"kitty Ctrl-Esc with Caps Lock", "\x1b[27;69u", {kCtrlEsc}},
    {"kitty Ctrl-x", "\x1b[120;5u", {kCtrlEsc}},
    {"kitty Ctrl-z", "\x1b[122;5u", {kCtrlZ}},
    {"kitty Shift-Tab", "\x1b[9;2u", {kShiftTab}},
    {"kitty Backspace", "\x1b[127;5u", {kBackspace}},
    {"kitty character", "\x1b[233u", {0x82}},
    {"kitty release dropped", "\x1b[13;5:3u", {}},
    {"kitty repeat is a press", "\x1b[27;1:2u", {kEsc}},
    {"kitty alternate keys", "\x1b[97:65;5u", {1}},
    {"kitty keypad digit and Enter", "\x1b[57400u\x1b[57414;5u", {'1', kCtrlEnter}},
    {"kitty keypad Home with Ctrl", "\x1b[57423;5u", {kCtrlPgUp}},
    {"kitty Ctrl-Pause", "\x1b[57362;5u", {kCtrlBreak}},
    {"kitty unknown key", "\x1b[57376u", {U}},

    // Application keypad.
    {"keypad digits", "\x1bOp\x1bOy", {'0', '9'}},
    {"keypad operators", "\x1bOj\x1bOk\x1bOm\x1bOn\x1bOo", {'*', '+', '-', '.', '/'}},
    {"keypad Enter", "\x1bOM", {kEnter}},

    // Esc and what cannot be decoded: one kUnknownKey, no byte of it typed.
    {"lone Esc", "\x1b", {kEsc}},
    {"Esc Esc", "\x1b\x1b", {kEsc, kEsc}},
    {"Esc then Enter", "\x1b\r", {kEsc, kEnter}},
    {"Alt-letter",
     "\x1b"
     "a",
     {U}},
    {"unknown CSI", "\x1b[99~", {U}},
    {"unknown final", "\x1b[1;5y", {U}},
    {"private marker (a reply)", "\x1b[?1u", {U}},
    {"intermediate byte", "\x1b[1 q", {U}},
    {"long sequence read to its end", "\x1b[" + std::string(100, '1') + "~x", {U, 'x'}},
    {"huge number", "\x1b[99999999999999~", {U}},
    {"too many fields", "\x1b[1;1;1;1;1;1u", {U}},
    {"broken by a control byte", "\x1b[1\r", {U, kEnter}},
    {"broken by ESC", "\x1b[1\x1b[A", {U, kUp}},
    {"unfinished CSI", "\x1b[1;5", {U}},
    {"unfinished SS3", "\x1bO", {U}},

    // The terminal's answers are no keys; an ESC P that is none is Alt-P and what follows it.
    {"cursor style answer", "a\x1bP1$r2 q\x1b\\b", {'a', 'b'}},
    {"request not answered", "\x1bP0$r\x1b\\", {}},
    {"device attributes", "\x1b[?64;1;2;22c\x1b[?6cz", {'z'}},
    {"Alt-P", "\x1bPx", {U, 'x'}},
    {"Alt-P then digits", "\x1bP1$x", {U, '1', '$', 'x'}},
    {"Alt-P then Esc", "\x1bP1$r\x1b[A", {U, '1', '$', 'r', kUp}},
    {"Alt-P at the end", "\x1bP1", {U, '1'}},
    {"overlong answer dropped", "\x1bP1$r" + std::string(100, '9') + "\x1b\\x", {'x'}},
};

TEST(KeyDecoder, ByteSequences) {
  // EXPECT and not ASSERT, so one failing row does not hide the others; `what` names the row in
  // the message.
  for (const auto& c : kKeyCases) EXPECT_EQ(Decode(c.bytes), c.keys) << c.what;
}

TEST(KeyDecoder, EveryByteAloneIsOneKeyOrUnknown) {
  // Whatever a single byte is, it never yields more than one result, and only control bytes,
  // printable ASCII and Esc are keys on their own.
  for (int b = 0; b < 256; ++b) {
    // Built with an explicit length of 1, so that byte 0 is fed as a byte and not taken for the
    // end of a string.
    std::vector<int> keys = Decode(std::string(1, static_cast<char>(b)));
    // This bound lets an empty result through; the comparisons below are stricter and demand
    // exactly one key. Control bytes and 0x7F get just this check here, and the table pins down
    // the keys of several, such as 0x7F for Backspace.
    ASSERT_LE(keys.size(), 1u) << b;
    if (b >= 0x80) {
      // A lead byte waits for its continuation and is then unfinished; others are stray.
      EXPECT_EQ(keys, std::vector<int>{U}) << b;
    } else if (b >= 0x20 && b < 0x7F) {
      EXPECT_EQ(keys, std::vector<int>{b}) << b;
    }
  }
}

TEST(KeyDecoder, LoneEscWaitsForTheTimeout) {
  KeyDecoder decoder;
  int key = 0;
  // -1 means that nothing is pending, so the caller need not set a time limit on its next read.
  EXPECT_EQ(decoder.WaitMs(), -1);
  decoder.Feed(0x1B);
  // An ESC may be the Esc key or the start of a sequence, so no key is given out yet.
  EXPECT_FALSE(decoder.Next(&key));
  EXPECT_EQ(decoder.WaitMs(), KeyDecoder::kLoneEscWaitMs);
  decoder.Feed('[');
  // After the '[' it can no longer be a lone Esc, so the decoder asks for the wait that applies
  // inside a sequence.
  EXPECT_EQ(decoder.WaitMs(), KeyDecoder::kSequenceWaitMs);
  decoder.Feed('B');  // the rest of the sequence came in time
  // The wait is over as soon as the final byte arrives, even though the key has not been fetched
  // yet: finished keys do not count as pending.
  EXPECT_EQ(decoder.WaitMs(), -1);
  ASSERT_TRUE(decoder.Next(&key));
  EXPECT_EQ(key, kDown);

  // The same decoder again, to show that the finished sequence left nothing behind that would
  // change how the next ESC is read.
  decoder.Feed(0x1B);
  decoder.TimeoutPassed();
  ASSERT_TRUE(decoder.Next(&key));
  EXPECT_EQ(key, kEsc);
  decoder.TimeoutPassed();  // nothing pending: nothing more
  EXPECT_FALSE(decoder.Next(&key));
}

TEST(KeyDecoder, AnswersAreTakenOutOfTheKeys) {
  struct Case {
    std::string bytes;
    int style;  // -1: none reported
  };
  // A style is reported for a single digit before " q", whether the answer starts with 1 or 0. A
  // missing number, the two digits of 12, or another ending such as "p gives none.
  const Case cases[] = {
      {"\x1bP1$r2 q\x1b\\", 2},
      {"\x1bP0$r6 q\x1b\\", 6},  // 0 and 1 swapped, as older terminals answer
      {"\x1bP1$r q\x1b\\", -1},
      {"\x1bP1$r12 q\x1b\\", -1},
      {"\x1bP1$r0\"p\x1b\\", -1},  // an answer to another request
      {"\x1bP0$r\x1b\\", -1},
  };
  for (const Case& c : cases) {
    KeyDecoder decoder;
    decoder.Feed(c.bytes);
    // The return value is not looked at in the next call; a style that was not reported shows as
    // this -1 left in place.
    int style = -1;
    decoder.TakeCursorStyle(&style);
    EXPECT_EQ(style, c.style) << c.bytes;
    // Taking the style clears it, so the second call has nothing to give, whatever the first one
    // found.
    EXPECT_FALSE(decoder.TakeCursorStyle(&style));
  }
  KeyDecoder decoder;
  // Two complete answers in one feed: they are counted, not just noted, and taking the count sets
  // it back to 0. No timeout is needed, since each answer ends with its own final byte.
  decoder.Feed("\x1b[?1;2c\x1b[?62c");
  EXPECT_EQ(decoder.TakeDeviceAttributes(), 2);
  EXPECT_EQ(decoder.TakeDeviceAttributes(), 0);
}

TEST(KeyDecoder, SequenceSplitAcrossReads) {
  KeyDecoder decoder;
  // Ctrl-Esc in ten bytes. The loop feeds the first nine, and each must leave the output empty;
  // the closing '~' alone completes the key.
  const std::string bytes = "\x1b[27;5;27~";
  for (size_t i = 0; i + 1 < bytes.size(); ++i) {
    decoder.Feed(static_cast<uint8_t>(bytes[i]));
    EXPECT_FALSE(decoder.HasOutput()) << i;
  }
  decoder.Feed(static_cast<uint8_t>(bytes.back()));
  int key = 0;
  ASSERT_TRUE(decoder.Next(&key));
  EXPECT_EQ(key, kCtrlEsc);
  // One key for the whole sequence: none of the digits fed earlier may turn up as typed
  // characters.
  EXPECT_FALSE(decoder.Next(&key));
}

}  // namespace
}  // namespace rollbook::platform
