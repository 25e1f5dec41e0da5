/*
 * Checks that ByteForms, built from a function that gives the string for one byte, appends the
 * form of each input byte in order, whether that byte stands alone or beside others.
 */
#include "tools/text/byte_forms.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/cp437.h"

namespace rollbook::tools {
namespace {

std::string Through(const ByteForms& forms, std::string_view bytes) {
  // Starting from ">" shows that Append adds after what the string already holds instead of
  // replacing it.
  std::string out = ">";
  forms.Append(bytes, &out);
  return out;
}

TEST(ByteForms, EachByteAloneAndAmongOthers) {
  // A form that keeps most bytes, drops one, and writes others longer.
  ByteForms forms([](uint8_t b) {
    if (b == 'y') return std::string();
    if (b == 'x' || b >= 0x80) return std::string(2, static_cast<char>(b));
    return std::string(1, static_cast<char>(b));
  });
  // "xyx" becomes "xx", nothing and "xx", hence ">xxxx"; "yyay" shows dropped bytes at both ends.
  struct {
    std::string_view given, written;
  } cases[] = {
      {"", ">"},      {"abc", ">abc"},         {"y", ">"},     {"xyx", ">xxxx"}, {"ax", ">axx"},
      {"xa", ">xxa"}, {"a\x80", ">a\x80\x80"}, {"yyay", ">a"},
  };
  for (const auto& c : cases) EXPECT_EQ(Through(forms, c.given), c.written) << c.given;
}

TEST(ByteForms, GlyphsOfEveryByteAsTheGlyphTableGivesThem) {
  // Filled byte by byte because the first one is NUL, which would end a C string.
  std::string all;
  for (int b = 0; b < 256; ++b) all.push_back(static_cast<char>(b));
  EXPECT_EQ(Through(Cp437Glyphs(), all), ">" + platform::Cp437StringToUtf8(all));
  for (int b = 0; b < 256; ++b) {
    // Alone, and between bytes that stand for themselves.
    const std::string one(1, static_cast<char>(b));
    EXPECT_EQ(Through(Cp437Glyphs(), one), ">" + platform::Cp437StringToUtf8(one)) << b;
    EXPECT_EQ(Through(Cp437Glyphs(), "a" + one + "z"),
              ">a" + platform::Cp437StringToUtf8(one) + "z")
        << b;
  }
}

}  // namespace
}  // namespace rollbook::tools
