#include "platform/terminal_setup.h"

#include <langinfo.h>
#include <locale.h>

#include <cctype>
#include <cstdlib>
#include <string_view>

namespace rollbook::platform {
namespace {

std::string_view View(const char* value) { return value != nullptr ? value : ""; }

std::string Lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// A locale's character set is UTF-8 by its codeset, or, for a locale that is not installed, by
// the name the environment gives it ("en_US.UTF-8", "de_DE.utf8").
bool IsUtf8(const TerminalFacts& facts) {
  if (!facts.codeset.empty()) {
    std::string codeset = Lower(facts.codeset);
    return codeset == "utf-8" || codeset == "utf8";
  }
  std::string name = Lower(facts.locale_name);
  return name.find(".utf-8") != std::string::npos || name.find(".utf8") != std::string::npos;
}

// Whether COLORTERM's 24-bit colour holds for the terminal the program writes to: GNU screen
// passes the variable on from the terminal it runs in, but shows only its own palette. tmux sets
// TERM to screen too (by default) and does pass 24-bit colours on.
bool TakesTwentyFourBit(const TerminalFacts& facts) {
  std::string_view depth = View(facts.colorterm);
  if (depth != "truecolor" && depth != "24bit") return false;
  return !(View(facts.term).starts_with("screen") && !facts.in_tmux);
}

}  // namespace

std::string ChooseTerminalSetup(const TerminalFacts& facts, TerminalSetup* setup) {
  std::string_view chosen = View(facts.colour_setting);
  if (chosen == "terminal") {
    setup->colours = ColourMode::kTerminal;
  } else if (chosen == "pc") {
    setup->colours = ColourMode::kPc;
  } else if (!chosen.empty()) {
    return std::string(kColourSettingName) + ": expected terminal or pc";
  } else if (!View(facts.no_color).empty()) {
    setup->colours = ColourMode::kNone;
  } else {
    setup->colours = TakesTwentyFourBit(facts) ? ColourMode::kPc : ColourMode::kTerminal;
  }
  if (View(facts.term) == "dumb") {
    return "ROLLBOOK needs a terminal that can move its cursor, not TERM=dumb";
  }
  setup->glyphs = IsUtf8(facts) ? Glyphs::kUtf8 : Glyphs::kAscii;
  return "";
}

TerminalFacts ReadTerminalFacts() {
  TerminalFacts facts;
  facts.colour_setting = std::getenv(kColourSettingName);
  facts.no_color = std::getenv("NO_COLOR");
  facts.colorterm = std::getenv("COLORTERM");
  facts.term = std::getenv("TERM");
  facts.in_tmux = std::getenv("TMUX") != nullptr;
  for (const char* name : {"LC_ALL", "LC_CTYPE", "LANG"}) {
    if (const char* value = std::getenv(name); value != nullptr && *value != '\0') {
      facts.locale_name = value;
      break;
    }
  }
  // The user's locale read on the side: the program itself keeps running in the C locale.
  if (locale_t locale = newlocale(LC_CTYPE_MASK, "", static_cast<locale_t>(nullptr))) {
    facts.codeset = nl_langinfo_l(CODESET, locale);
    freelocale(locale);
  }
  return facts;
}

}  // namespace rollbook::platform
