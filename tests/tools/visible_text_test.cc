// The visible form of control characters, case by case.
#include "tools/text/visible_text.h"

#include <gtest/gtest.h>

#include <string>

namespace rollbook::tools {
namespace {

TEST(VisibleTextTest, EscapesEveryControlCharacter) {
  struct {
    std::string in, out;
  } cases[] = {
      {"Plain \xC3\x89mile \xE2\x95\x94 \\ ok", "Plain \xC3\x89mile \xE2\x95\x94 \\ ok"},
      {"Evil \x1B]52;c;ZWNobyBwd25lZA==\x07", "Evil \\x1B]52;c;ZWNobyBwd25lZA==\\x07"},
      {"\x1B[2J\x1B]0;title\x1B\\", "\\x1B[2J\\x1B]0;title\\x1B\\"},
      {std::string("a\0b", 3), "a\\x00b"},
      {"tab\there\r\nnext\rlast\n", "tab\\there\\nnext\\nlast\\n"},
      {"del\x7F", "del\\x7F"},
      {"c1 \xC2\x80 \xC2\x9B"
       "31m \xC2\x9F \xC2\xA0",
       "c1 \\u0080 \\u009B31m \\u009F \xC2\xA0"},
      {"raw \x9B"
       "31m \x80 \xFF",
       "raw \\x9B31m \\x80 \\xFF"},
      {"cut \xE2\x95", "cut \\xE2\\x95"},
      {"overlong \xC0\x9B", "overlong \\xC0\\x9B"},
      {"bidi \xE2\x80\xAE"
       "txt.exe \xE2\x80\xA8",
       "bidi \\u202Etxt.exe \\u2028"},
      // Every format character and private-use character alike: a zero-width joiner, a
      // right-to-left mark, a byte order mark inside the text, a soft hyphen, a tag, private use.
      {"zwj \xE2\x80\x8D rlm \xE2\x80\x8F bom \xEF\xBB\xBF shy \xC2\xAD",
       "zwj \\u200D rlm \\u200F bom \\uFEFF shy \\u00AD"},
      {"tag \xF3\xA0\x80\x81 pua \xEE\x80\x80 \xF3\xB0\x80\x80",
       "tag \\U000E0001 pua \\uE000 \\U000F0000"},
      {"kept \xE2\x80\x94 \xE2\x82\xAC \xE4\xB8\xAD",
       "kept \xE2\x80\x94 \xE2\x82\xAC \xE4\xB8\xAD"},
  };
  for (const auto& c : cases) EXPECT_EQ(VisibleText(c.in), c.out) << c.out;
  EXPECT_EQ(VisibleText("one\r\ntwo\x1B\rthree\n", LineEnds::kKeep), "one\ntwo\\x1B\nthree\n");
}

}  // namespace
}  // namespace rollbook::tools
