// The key decoder on arbitrary terminal input.
//
// The input is a script of steps: a step byte below 0xE0 feeds the next (step % 16 + 1) bytes, a
// step byte from 0xE0 on reports that the wait for more bytes passed. Two decoders take the same
// script, one a chunk at a time and one byte by byte; they must give the same keys. Every key must
// be one the program knows (a character 32-255, a control letter, a named key) or kUnknownKey, no
// byte may give more than one key besides the Esc of a sequence cut short, and after a timeout
// nothing may stay pending.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "platform/key_decoder.h"
#include "platform/keys.h"

namespace {

using namespace rollbook::platform;

bool KnownKey(int key) {
  if (key == kUnknownKey) return true;
  if (key >= 1 && key <= 26) return true;  // control letters
  if (IsCharacterKey(key)) return true;
  switch (key) {
    case kEsc:
    case kEnter:
    case kBackspace:
    case kTab:
    case kShiftTab:
    case kHome:
    case kUp:
    case kPgUp:
    case kLeft:
    case kRight:
    case kEnd:
    case kDown:
    case kPgDn:
    case kIns:
    case kDel:
    case kCtrlEsc:
    case kCtrlEnter:
    case kCtrlPgUp:
    case kCtrlLeft:
    case kCtrlRight:
    case kCtrlPgDn:
    case kCtrlBreak:
      return true;
    default:
      return key >= kF1 && key < kF1 + 12;
  }
}

[[noreturn]] void Die(const char* what, int key) {
  std::fprintf(stderr, "key decoder: %s (key %d)\n", what, key);
  std::abort();
}

void Drain(KeyDecoder& d, std::vector<int>* keys) {
  int key = 0;
  while (d.Next(&key)) {
    if (!KnownKey(key)) Die("a key the program does not know", key);
    keys->push_back(key);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  KeyDecoder chunked;
  KeyDecoder bytewise;
  std::vector<int> a;
  std::vector<int> b;
  size_t fed = 0;
  size_t timeouts = 0;
  size_t i = 0;
  while (i < size) {
    uint8_t step = data[i++];
    if (step >= 0xE0) {
      chunked.TimeoutPassed();
      bytewise.TimeoutPassed();
      ++timeouts;
      Drain(chunked, &a);
      Drain(bytewise, &b);
      if (chunked.WaitMs() != -1 || bytewise.WaitMs() != -1)
        Die("input pending after a timeout", 0);
      continue;
    }
    size_t n = std::min<size_t>(step % 16 + 1, size - i);
    chunked.Feed(std::string_view(reinterpret_cast<const char*>(data + i), n));
    for (size_t k = 0; k < n; ++k) bytewise.Feed(data[i + k]);
    i += n;
    fed += n;
    Drain(chunked, &a);
    Drain(bytewise, &b);
  }
  chunked.TimeoutPassed();
  bytewise.TimeoutPassed();
  Drain(chunked, &a);
  Drain(bytewise, &b);
  if (a != b) Die("chunked and byte-by-byte input decode differently", 0);
  // A byte is at most one key; an ESC cut short by the timeout may add its own Esc.
  if (a.size() > fed + timeouts + 1) Die("more keys than bytes", static_cast<int>(a.size()));
  if (chunked.WaitMs() != -1) Die("input pending at the end", 0);
  return 0;
}
