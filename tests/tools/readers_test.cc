// Exported cards read back by the address books people already use, from the Debian archive:
// khard (vCard 3.0 and 4.0), abook (its vCard converter) and python3-vobject with validation.
// Every field a reader has a place for must arrive as the record holds it. read_back.py runs
// each reader in a temporary HOME and prints what it received; a reader that is not installed
// makes its test skip with the reason.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "platform/clock.h"
#include "platform/file_system.h"
#include "platform/testing/fixed_clock.h"
#include "tests/support/temp_dir.h"
#include "tools/contacts/content_line.h"
#include "tools/tool.h"

namespace rollbook::tools {
namespace {

using Card = std::map<std::string, std::string>;

// The JSON form of a memo: 7 lines of 30 characters (not bytes: the text is UTF-8).
std::string Memo(std::initializer_list<const char*> lines) {
  std::string memo;
  size_t chars = 0;
  auto pad_to = [&](size_t n) {
    for (; chars < n; ++chars) memo.push_back(' ');
  };
  for (const char* line : lines) {
    size_t start = chars;
    for (const char* c = line; *c; ++c) {
      memo.push_back(*c);
      if ((static_cast<unsigned char>(*c) & 0xC0) != 0x80) ++chars;
    }
    pad_to(start + 30);
  }
  pad_to(210);
  return memo;
}

std::string JsonString(const std::string& s) {
  std::string out = "\"";
  for (char c : s) {
    if (c == '"' || c == '\\') out.push_back('\\');
    out.push_back(c);
  }
  return out + "\"";
}

struct Sample {
  const char* lname;
  const char* fname;
  const char* address;
  const char* city_prov;
  const char* postalcode;
  const char* phone;
  const char* birthdate;  // "" for none
  const char* misc;
  std::string comments;
  Card expected;  // what a reader with a place for each field receives
};

// A varied set: accents and box drawing, values filling their fields, a memo of many lines
// (folded in the file), no phone, no birthday, and records without names.
std::vector<Sample> Samples() {
  return {
      {"Zimmermann",
       "Chlo\xC3\xA9",
       "1 Rue de la Paix",
       "Montr\xC3\xA9"
       "al, QC",
       "H2X 1Y4",
       "(416)555-0100",
       "1959-10-31",
       "\xE2\x95\x94\xE2\x95\x90\xE2\x95\x97 box; a, b",
       Memo({"first line", "second line, with comma", "",
             "Gr\xC3\xBC\xC3\x9F"
             "e aus K\xC3\xB6ln",
             "a line that fills all thirty.", "six", "the seventh and last line"}),
       {{"fn", "Chlo\xC3\xA9 Zimmermann"},
        {"last", "Zimmermann"},
        {"first", "Chlo\xC3\xA9"},
        {"phone", "(416)555-0100"},
        {"street", "1 Rue de la Paix"},
        {"city",
         "Montr\xC3\xA9"
         "al"},
        {"region", "QC"},
        {"code", "H2X 1Y4"},
        {"birthday", "19591031"},
        {"note",
         "first line\nsecond line, with comma\n\nGr\xC3\xBC\xC3\x9F"
         "e aus K\xC3\xB6ln\na line that fills all thirty.\nsix\nthe seventh and last "
         "line"},
        {"misc", "\xE2\x95\x94\xE2\x95\x90\xE2\x95\x97 box; a, b"}}},
      {"Featherstonehau",
       "Alexandrina Vic",
       "12345 Long Boulevard Nord-Oues",
       "Saint-Jean-sur-Richelieu, QC",
       "J3B 7B5",
       "",
       "",
       "",
       // Three e-mail addresses, one over two lines: EMAIL properties, and no NOTE.
       Memo({"Email home: alex@example.org", "Email work:", "alexandrina.featherstonehaugh@",
             "example.org", "Email: a.v.f@example.net"}),
       {{"fn", "Alexandrina Vic Featherstonehau"},
        {"email", "a.v.f@example.net, alex@example.org, alexandrina.featherstonehaugh@example.org"},
        {"last", "Featherstonehau"},
        {"first", "Alexandrina Vic"},
        {"street", "12345 Long Boulevard Nord-Oues"},
        {"city", "Saint-Jean-sur-Richelieu"},
        {"region", "QC"},
        {"code", "J3B 7B5"}}},
      {"",
       "",
       "9 Nameless Rd",
       "Regina, SK",
       "",
       "",
       "",
       "",
       Memo({}),
       {{"fn", "9 Nameless Rd"},
        {"street", "9 Nameless Rd"},
        {"city", "Regina"},
        {"region", "SK"}}},
      {"",
       "",
       "",
       "",
       "",
       "(   )555-1234",
       "1988-02-29",
       "",
       Memo({"call after 6"}),
       {{"fn", "call after 6"},
        {"phone", "555-1234"},
        {"birthday", "19880229"},
        {"note", "call after 6"}}},
      {"",
       "",
       "",
       "",
       "",
       "(604)555-0199",
       "",
       "",
       Memo({}),
       {{"fn", "(no name)"}, {"phone", "(604)555-0199"}}},
  };
}

// The fields each reader has a place for.
const std::map<std::string, std::vector<std::string>> kPlaces = {
    {"vobject",
     {"fn", "last", "first", "phone", "street", "city", "region", "code", "birthday", "note",
      "email", "misc"}},
    {"khard",
     {"fn", "last", "first", "phone", "street", "city", "region", "code", "birthday", "note",
      "email", "misc"}},
    // abook keeps one name (FN) and no free line; BDAY is its "anniversary"; a field holds 80
    // bytes of the card's text (AbookHolds).
    {"abook", {"fn", "phone", "street", "city", "region", "code", "birthday", "note"}},
};

// What abook's 80-byte fields keep of a text: the first 80 bytes of its escaped form.
std::string AbookHolds(const std::string& text) {
  std::string escaped = EscapeText(text).substr(0, 80), out;
  for (size_t i = 0; i < escaped.size(); ++i) {
    if (escaped[i] == '\\' && i + 1 < escaped.size()) {
      char c = escaped[++i];
      out.push_back(c == 'n' ? '\n' : c);
    } else {
      out.push_back(escaped[i]);
    }
  }
  return out;
}

struct ShellRun {
  int status = -1;
  std::string out;
};

ShellRun Shell(const std::string& command) {
  ShellRun run;
  FILE* p = ::popen(command.c_str(), "r");
  if (p == nullptr) return run;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) run.out.append(buf, n);
  int status = ::pclose(p);
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return run;
}

std::string Quoted(const std::string& s) { return "'" + s + "'"; }

// "field<TAB>json" lines, a blank line after each card; the values are JSON strings.
std::vector<Card> ParseCards(const std::string& text) {
  std::vector<Card> cards(1);
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    if (line.empty()) {
      cards.emplace_back();
      continue;
    }
    size_t tab = line.find('\t');
    std::string json = line.substr(tab + 1), value;
    for (size_t i = 1; i + 1 < json.size(); ++i) {
      if (json[i] == '\\' && i + 2 < json.size()) {
        char c = json[++i];
        value.push_back(c == 'n' ? '\n' : c == 't' ? '\t' : c);
      } else {
        value.push_back(json[i]);
      }
    }
    cards.back()[line.substr(0, tab)] = value;
  }
  if (cards.back().empty()) cards.pop_back();
  return cards;
}

// The samples imported into a file set in a temporary directory.
class ReaderSet : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string json = "[\n";
    for (const Sample& s : Samples()) {
      json +=
          std::string(json.size() > 2 ? ",\n" : "") + "{\"lname\": " + JsonString(s.lname) +
          ", \"fname\": " + JsonString(s.fname) + ", \"address\": " + JsonString(s.address) +
          ", \"city_prov\": " + JsonString(s.city_prov) +
          ", \"postalcode\": " + JsonString(s.postalcode) + ", \"phone\": " + JsonString(s.phone) +
          ", \"birthdate\": " + (*s.birthdate ? JsonString(s.birthdate) : "null") +
          ", \"misc\": " + JsonString(s.misc) + ", \"comments\": " + JsonString(s.comments) + "}";
    }
    json += "\n]\n";
    std::ofstream(tmp_ / "set.json") << json;
    ASSERT_EQ(Tool({"import", tmp_ / "set.json", tmp_.path()}), 0) << err_.str();
  }

  int Tool(const std::vector<std::string>& args) {
    std::istringstream in;
    std::ostringstream out;
    ToolEnv env{*fs_, clock_, in, out, err_};
    return RunTool(args, env);
  }

  testing::TempDir tmp_;
  std::unique_ptr<platform::FileSystem> fs_ = platform::NewPosixFileSystem();
  platform::FixedClock clock_{platform::DateTime{2026, 3, 5, 12, 0, 0, 0}};
  std::ostringstream err_;

  // What read_back.py printed, after the skips.
  ShellRun ReadBack(const std::string& reader, const std::string& path) {
    std::string work = tmp_ / ("work-" + reader);
    EXPECT_EQ(::mkdir(work.c_str(), 0700), 0);
    return Shell("/usr/bin/python3 " +
                 Quoted(std::string(ROLLBOOK_SOURCE_DIR) + "/tests/tools/read_back.py") + " " +
                 reader + " " + Quoted(path) + " " + Quoted(work) + " 2>&1");
  }
  // Checks every field of every sample that `reader` has a place for.
  void ExpectSamples(const std::string& reader, const std::vector<Card>& got) {
    for (const Sample& s : Samples()) {
      const Card* card = nullptr;
      for (const Card& c : got) {
        if (c.count("fn") && c.at("fn") == s.expected.at("fn")) card = &c;
      }
      ASSERT_NE(card, nullptr) << s.expected.at("fn") << " is not read";
      for (const std::string& field : kPlaces.at(reader)) {
        auto want = s.expected.find(field);
        auto have = card->find(field);
        std::string wanted = want == s.expected.end() ? "" : want->second;
        if (reader == "abook") wanted = AbookHolds(wanted);
        EXPECT_EQ(have == card->end() ? "" : have->second, wanted)
            << reader << ", " << s.expected.at("fn") << ": " << field;
      }
    }
  }
};

class Readers : public ReaderSet,
                public ::testing::WithParamInterface<std::tuple<std::string, std::string>> {};

// Every file of a directory: its inode and change time, which a rewrite changes.
std::map<std::string, std::pair<ino_t, int64_t>> Stamps(const std::string& dir) {
  std::map<std::string, std::pair<ino_t, int64_t>> out;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    struct stat st;
    if (::stat(entry.path().c_str(), &st) != 0) continue;
    out[entry.path().filename()] = {st.st_ino,
                                    int64_t{st.st_mtim.tv_sec} * 1000000000 + st.st_mtim.tv_nsec};
  }
  return out;
}

TEST_F(ReaderSet, KhardReadsTheVdirWholeAndAnUnchangedBookWritesNothing) {
  const std::string vdir = tmp_ / "vdir";
  ASSERT_EQ(::mkdir(vdir.c_str(), 0700), 0);
  // Another program's card, which no export may touch.
  const std::string foreign =
      "BEGIN:VCARD\r\nVERSION:3.0\r\nUID:foreign-1\r\nFN:Someone Else\r\nN:Else;Someone;;;\r\n"
      "END:VCARD\r\n";
  std::ofstream(vdir + "/foreign.vcf") << foreign;
  ASSERT_EQ(Tool({"export", "--format", "vdir", "-o", vdir, tmp_.path()}), 0) << err_.str();
  ShellRun run = ReadBack("khard-vdir", vdir);
  if (run.status == 77) GTEST_SKIP() << run.out;
  ASSERT_EQ(run.status, 0) << run.out;
  std::vector<Card> got = ParseCards(run.out);
  EXPECT_EQ(got.size(), Samples().size() + 1) << run.out;
  ExpectSamples("khard", got);

  // A second export of the unchanged set writes no file.
  auto before = Stamps(vdir);
  ASSERT_EQ(Tool({"export", "--format", "vdir", "-o", vdir, tmp_.path()}), 0) << err_.str();
  EXPECT_EQ(Stamps(vdir), before);

  // A set whose records are all others (another data file: other UIDs): the cards of the first
  // are removed, the foreign one stays as it was.
  const std::string other = tmp_ / "other";
  ASSERT_EQ(::mkdir(other.c_str(), 0700), 0);
  std::ofstream(other + "/one.json") << "[{\"lname\": \"Solo\", \"fname\": \"Han\"}]\n";
  ASSERT_EQ(Tool({"import", other + "/one.json", other}), 0) << err_.str();
  ASSERT_EQ(Tool({"export", "--format", "vdir", "-o", vdir, other}), 0) << err_.str();
  std::vector<std::string> cards;
  for (const auto& [name, stamp] : Stamps(vdir)) {
    if (name.ends_with(".vcf")) cards.push_back(name);
  }
  ASSERT_EQ(cards.size(), 2u);
  std::ifstream kept(vdir + "/foreign.vcf", std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), {}), foreign);
}

TEST_P(Readers, EveryFieldWithAPlaceArrives) {
  const auto& [reader, format] = GetParam();
  std::string cards = tmp_ / (format + ".vcf");
  ASSERT_EQ(Tool({"export", "--format", format, "-o", cards, tmp_.path()}), 0) << err_.str();
  ShellRun run = ReadBack(reader, cards);
  if (run.status == 77) GTEST_SKIP() << run.out;
  if (run.status == 127) GTEST_SKIP() << "/usr/bin/python3 is not installed";
  ASSERT_EQ(run.status, 0) << run.out;
  std::vector<Card> got = ParseCards(run.out);
  ASSERT_EQ(got.size(), Samples().size()) << run.out;
  ExpectSamples(reader, got);
}

INSTANTIATE_TEST_SUITE_P(ExportedCards, Readers,
                         ::testing::Combine(::testing::Values("vobject", "khard", "abook"),
                                            ::testing::Values("vcard3", "vcard4")),
                         [](const auto& test) {
                           return std::get<0>(test.param) + "_" + std::get<1>(test.param);
                         });

}  // namespace
}  // namespace rollbook::tools
