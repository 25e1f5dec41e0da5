// The visible form of control characters, and hostile values through every message the commands
// write: the import report (vCard, CSV and JSON inputs, on standard error or in a report file),
// the errors, and the find, birthdays and check lines.
#include "tools/visible_text.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sstream>

#include "platform/clock.h"
#include "platform/testing/fixed_clock.h"
#include "platform/testing/memory_file_system.h"
#include "tools/tool.h"
#include "tools/utf8.h"

namespace rollbook::tools {
namespace {

using ::testing::HasSubstr;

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
      {"c1 \xC2\x80 \xC2\x9B" "31m \xC2\x9F \xC2\xA0", "c1 \\u0080 \\u009B31m \\u009F \xC2\xA0"},
      {"raw \x9B" "31m \x80 \xFF", "raw \\x9B31m \\x80 \\xFF"},
      {"cut \xE2\x95", "cut \\xE2\\x95"},
      {"overlong \xC0\x9B", "overlong \\xC0\\x9B"},
      {"bidi \xE2\x80\xAE" "txt.exe \xE2\x80\xA8", "bidi \\u202Etxt.exe \\u2028"},
  };
  for (const auto& c : cases) EXPECT_EQ(VisibleText(c.in), c.out) << c.out;
  EXPECT_EQ(VisibleText("one\r\ntwo\x1B\rthree\n", LineEnds::kKeep), "one\ntwo\\x1B\nthree\n");
}

// Whether `text` would show on a terminal as it reads: UTF-8, and no control character but the
// line ends.
bool ShowsAsItReads(const std::string& text) {
  for (char32_t cp : DecodeUtf8(text)) {
    if (cp == kInvalidCodePoint) return false;
    if (cp != '\n' && (cp < 0x20 || (cp >= 0x7F && cp <= 0x9F))) return false;
  }
  return true;
}

class HostileValueTest : public ::testing::Test {
 protected:
  platform::MemoryFileSystem fs;
  platform::FixedClock clock{platform::DateTime{2026, 3, 5, 12, 0, 0, 0}};

  struct Result {
    int code;
    std::string out, err;
  };
  Result Run(std::vector<std::string> args) {
    std::istringstream in;
    std::ostringstream out, err;
    ToolEnv env{fs, clock, in, out, err};
    int code = RunTool(args, env);
    return {code, out.str(), err.str()};
  }
  void Put(const std::string& path, const std::string& text) {
    fs.Bytes(path).assign(text.begin(), text.end());
  }
  std::string Get(const std::string& path) {
    const auto& b = fs.Bytes(path);
    return std::string(b.begin(), b.end());
  }
};

// Values that drive a terminal: the clipboard, the window title, a cleared screen, an 8-bit CSI
// in UTF-8 and as a raw byte, DEL, a NUL.
const std::vector<std::string> kHostile = {
    "Evil \x1B]52;c;ZWNobyBwd25lZA==\x07", "\x1B]0;pwned\x07", "\x1B[2J\x1B[H",
    "\xC2\x9B" "31mred",                   "raw\x9B" "31m",    std::string("nul\0del\x7F", 8),
};

TEST_F(HostileValueTest, NoControlCharacterReachesAnyMessage) {
  for (size_t i = 0; i < kHostile.size(); ++i) {
    const std::string& v = kHostile[i];
    const std::string dir = "set" + std::to_string(i);
    // A name too long for its field, so that the report quotes what was given.
    const std::string long_name = v + " Featherstonehaugh-Cholmondeley";
    Put("in.vcf", "BEGIN:VCARD\r\nVERSION:3.0\r\nN:" + long_name + ";" + v + ";;;\r\nTEL:" + v +
                      "\r\nBDAY:1960-03-06\r\nX-" + v + ":x\r\nEND:VCARD\r\n");
    Put("in.csv", "First Name,Last Name,Phone 1 - Value\r\n" + v + "," + long_name + "," + v +
                      "\r\n");
    Put("in.json", "[{\"lname\": \"" + long_name + "\", \"fname\": \"" + v +
                       "\", \"phone\": \"" + v + "\", \"" + v + "\": \"x\"}]");
    Put("bad.json", "[{\"lname\": \"" + v + "\", \"" + v + "\": 1}");
    std::vector<std::vector<std::string>> commands = {
        {"import", "in.vcf", "--dry-run"},
        {"import", "in.csv", "--dry-run"},
        {"import", "in.json", "--dry-run"},
        {"import", "in.vcf", "--report", "report.txt", dir},
        {"import", "in.csv", dir},
        {"import", "bad.json", dir},
        {"import", "missing " + v + ".vcf", dir},
        {"import", "in.vcf", "--format", v},
        {"export", "--format", "json", "--" + v},
        {v},
        {"find", v, dir},
        {"find", "Featherstone", dir},
        {"find", "x", "nowhere " + v},
        {"birthdays", "--days", "2", dir},
        {"birthdays", "--days", v, dir},
        {"check", dir + "/" + v},
        {"check", dir},
    };
    for (const auto& args : commands) {
      Result r = Run(args);
      EXPECT_TRUE(ShowsAsItReads(r.err)) << "value " << i << ", " << args[0] << " " << args[1]
                                         << ": " << VisibleText(r.err);
      EXPECT_TRUE(ShowsAsItReads(r.out)) << "value " << i << ", " << args[0] << " " << args[1]
                                         << ": " << VisibleText(r.out);
    }
    EXPECT_TRUE(ShowsAsItReads(Get("report.txt"))) << VisibleText(Get("report.txt"));
  }
  // The values were shown, escaped, not dropped.
  Put("in.vcf", "BEGIN:VCARD\r\nVERSION:3.0\r\nN:" + kHostile[0] + ";;;;\r\nEND:VCARD\r\n");
  EXPECT_THAT(Run({"import", "in.vcf", "--dry-run"}).err,
              HasSubstr("contact 1 (Evil \\x1B]52"));
}

}  // namespace
}  // namespace rollbook::tools
