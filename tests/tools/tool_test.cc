// The commands over an in-memory file system, with the data store behind them.
#include "tools/tool.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "platform/clock.h"
#include "platform/day_number.h"
#include "platform/testing/fault_file_system.h"
#include "platform/testing/fixed_clock.h"
#include "platform/testing/memory_file_system.h"
#include "store/addres_file.h"
#include "store/fatal.h"
#include "store/record.h"
#include "store/testing/throwing_fatal_handler.h"
#include "tests/support/temp_dir.h"
#include "tests/tools/contact_fixtures.h"
#include "tools/text/utf8.h"
#include "tools/text/visible_text.h"

namespace rollbook::tools {
namespace {

using namespace fixtures;  // NOLINT

using ::testing::HasSubstr;
using ::testing::Not;

// Runs the commands in-process through RunTool and checks their exit codes, their two output
// streams and the files they leave. Most tests go through the ToolTest fixture: Put writes an
// input file, Run executes one command and returns a Result, and Get reads a file back. The memory
// file system and the clock are shared by the runs of a test, so a later command sees what an
// earlier one wrote. In these tests 0 means done, 1 means refused, failed, nothing found or
// problems found, and 2 means the command line was wrong.
struct Result {
  int code;
  std::string out, err;
};

// GoogleTest builds a new fixture for each test, so no file set or clock change leaks from one
// test into another.
class ToolTest : public ::testing::Test {
 protected:
  platform::MemoryFileSystem fs;
  platform::FixedClock clock{platform::DateTime{2026, 3, 5, 12, 0, 0, 0}};

  // Gives each command fresh streams, with nothing on standard input, over the same fs and clock.
  // Two calls in a row therefore act like two starts of the tool on one disk.
  Result Run(std::vector<std::string> args) {
    std::istringstream in;
    std::ostringstream out, err;
    ToolEnv env{fs, clock, in, out, err};
    int code = RunTool(args, env);
    return {code, out.str(), err.str()};
  }
  // Replaces the whole content through the reference that Bytes returns; it also makes files that
  // did not exist before.
  void Put(const std::string& path, const std::string& text) {
    fs.Bytes(path).assign(text.begin(), text.end());
  }
  std::string Get(const std::string& path) {
    const auto& b = fs.Bytes(path);
    return std::string(b.begin(), b.end());
  }
  // Fills the file set in dir from the three fixture cards. ASSERT_EQ leaves only this helper, so
  // after a failed import the calling test still runs on, with the failure recorded.
  void ImportCards(const std::string& dir) {
    Put("cards.vcf", kCards);
    Result r = Run({"import", "cards.vcf", dir});
    ASSERT_EQ(r.code, 0) << r.err;
  }
};

// Exports set a, imports that text into a new set b and exports again; the two texts must match
// byte for byte. Both spellings, "--format json" and "--format=json", are used on the way, as are
// standard output and -o.
TEST_F(ToolTest, JsonExportImportExportIsIdentical) {
  ImportCards("a");
  Result first = Run({"export", "--format", "json", "a"});
  ASSERT_EQ(first.code, 0) << first.err;
  Put("a.json", first.out);
  Result imported = Run({"import", "a.json", "b"});
  ASSERT_EQ(imported.code, 0) << imported.err;
  EXPECT_THAT(imported.err, HasSubstr("3 records added"));
  EXPECT_THAT(imported.err, Not(HasSubstr("cut to")));  // exact: nothing cut or substituted
  EXPECT_THAT(imported.err, Not(HasSubstr("written as")));
  Result second = Run({"export", "--format=json", "-o", "b.json", "b"});
  ASSERT_EQ(second.code, 0) << second.err;
  EXPECT_EQ(Get("b.json"), first.out);
  // The record without a name or phone comes first; then last-name order.
  EXPECT_LT(first.out.find("9 Nameless Rd"), first.out.find("Featherstonehau"));
  EXPECT_LT(first.out.find("Featherstonehau"), first.out.find("Zimmermann"));
  EXPECT_THAT(first.out, HasSubstr("\"misc\": \"\xE2\x95\x94\xE2\x95\x90\xE2\x95\x97\""));
}

// JSON is the yardstick: each format is exported from a, imported into a set of its own, and that
// set's JSON is compared with the JSON of a.
TEST_F(ToolTest, VcardAndCsvRoundTripsKeepEveryField) {
  ImportCards("a");
  std::string json = Run({"export", "--format", "json", "a"}).out;
  for (const char* format : {"vcard4", "vcard3", "csv"}) {
    std::string dir = std::string("via-") + format;
    Result exported = Run({"export", "--format", format, "-o", dir + ".out", "a"});
    ASSERT_EQ(exported.code, 0) << exported.err;
    // No --format is given and all three files end in .out, so the extension cannot tell the
    // import which format it reads.
    Result imported = Run({"import", dir + ".out", dir});
    ASSERT_EQ(imported.code, 0) << imported.err;
    EXPECT_EQ(Run({"export", "--format", "json", dir}).out, json) << format;
  }
}

// A session cut short by a power cut after its change returned: the log holds the change,
// flushed, and the four files lost its writes. Before any program mends the set, export, find
// and check read it with the log laid over the files, and say nothing against the log.
TEST_F(ToolTest, CommandsReadTheChangesACutSessionLeftInTheLog) {
  ImportCards("a");
  std::map<std::string, std::vector<uint8_t>> cut;
  for (const char* name : {"ADDRES.DAT", "ADDRES.MEM", "ADDRES.K01", "ADDRES.K02"}) {
    cut[name] = fs.Bytes(std::string("a/") + name);
  }
  {
    store::ThrowingFatalHandler fatal;
    store::AddresFile writer(fs, clock, fatal, "a/ADDRES.DAT");
    writer.Open();
    writer.ADD.Blank();
    store::Assign(writer.ADD.LNAME, "NEWCOMBE");
    writer.COMMENTS.fill(' ');
    store::Assign(writer.COMMENTS, "a memo of the cut session");
    writer.Add();
    ASSERT_EQ(writer.error(), 0);
    for (const char* name : {"ADDRES.JNL", "ADDRES.RUN"}) {
      cut[name] = fs.Bytes(std::string("a/") + name);
    }
  }
  for (const auto& [name, bytes] : cut) fs.Bytes("a/" + name) = bytes;

  Result found = Run({"find", "newcombe", "a"});
  EXPECT_EQ(found.code, 0) << found.err;
  EXPECT_THAT(found.out, HasSubstr("NEWCOMBE"));
  Result exported = Run({"export", "--format", "json", "a"});
  EXPECT_EQ(exported.code, 0) << exported.err;
  EXPECT_THAT(exported.out, HasSubstr("a memo of the cut session"));
  Result checked = Run({"check", "a"});
  EXPECT_THAT(checked.out + checked.err, Not(HasSubstr("ADDRES.JNL")));
  EXPECT_THAT(checked.out, Not(HasSubstr("INVALID")));
}

TEST_F(ToolTest, ImportReportListsEachRecordsChanges) {
  Put("cards.vcf", kCards);
  // The report file is written even in a dry run; only the file set is left alone.
  Result r = Run({"import", "cards.vcf", "--dry-run", "--report", "report.txt", "a"});
  ASSERT_EQ(r.code, 0) << r.err;
  std::string report = Get("report.txt");
  EXPECT_THAT(report, HasSubstr("cards.vcf (vCard): 3 contacts\n"));
  EXPECT_THAT(report, HasSubstr("contact 1 (Zimmermann, Chlo\xC3\xA9):\n  PHONE: country code +1"));
  EXPECT_THAT(report,
              HasSubstr("  PHONE: one number only; \"+33 1 23 45 67 89\" kept in the memo\n"));
  // Featherstonehaugh has 17 characters and the field holds 15, so Featherstonehau is stored. The
  // heading still shows the name as it was given.
  EXPECT_THAT(report,
              HasSubstr("contact 2 (Featherstonehaugh, Al):\n  LNAME cut to 15 characters"));
  EXPECT_THAT(report, HasSubstr("contact 3 ((no name)):\n  no name and no phone"));
  EXPECT_THAT(report, HasSubstr("dry run: 3 records would be added; nothing was changed\n"));
}

TEST_F(ToolTest, DryRunChangesNothing) {
  Put("cards.vcf", kCards);
  // Taken after the input file is in place, so that any further path is one the command made.
  auto before = fs.Paths();
  EXPECT_EQ(Run({"import", "cards.vcf", "--dry-run", "a"}).code, 0);
  EXPECT_EQ(fs.Paths(), before);  // not even a new file set
  ImportCards("a");
  // The second half repeats the dry run on a set that already has records, where a stray write
  // would change the data file rather than add a path.
  std::string data = Get("a/ADDRES.DAT");
  EXPECT_EQ(Run({"import", "cards.vcf", "--dry-run", "a"}).code, 0);
  EXPECT_EQ(Get("a/ADDRES.DAT"), data);
}

TEST_F(ToolTest, ImportRefusedWhileTheProgramHoldsTheFileSet) {
  ImportCards("a");
  std::string data = Get("a/ADDRES.DAT");
  store::ThrowingFatalHandler fatal;
  // Stays open until the end of the test, so both the import and the export below run while
  // another user holds the set.
  store::AddresFile program(fs, clock, fatal, "a/ADDRES.DAT");
  program.Open();
  ASSERT_EQ(program.error(), 0);
  Result r = Run({"import", "cards.vcf", "a"});
  EXPECT_EQ(r.code, 1);
  // The "a" in this message is the directory's name, not an article.
  EXPECT_THAT(r.err, HasSubstr("ROLLBOOK has the file set in a open"));
  EXPECT_EQ(Get("a/ADDRES.DAT"), data);
  // Reading is still allowed.
  EXPECT_EQ(Run({"export", "--format", "json", "a"}).code, 0);
}

TEST_F(ToolTest, RefusedImports) {
  Put("bad.csv", "foo,bar\r\n1,2\r\n");
  Put("bad.json", "[{\"lname\": 1}]");
  Put("empty.vcf", "BEGIN:VCARD-ish\r\n");
  EXPECT_THAT(Run({"import", "bad.csv", "a"}).err, HasSubstr("the CSV header is not one of"));
  EXPECT_THAT(Run({"import", "bad.json", "a"}).err, HasSubstr("record 1: \"lname\" is not a text"));
  EXPECT_EQ(Run({"import", "empty.vcf", "--format", "vcard", "a"}).code, 1);
  EXPECT_EQ(Run({"import", "missing.vcf", "a"}).code, 1);
  EXPECT_TRUE(fs.Paths().size() == 3u);  // no file set was created for any of them

  // Each refused for what it is, not for a CSV header it never had.
  struct {
    const char* name;
    std::string text;
    const char* why;
  } cases[] = {
      {"nothing.vcf", "", "nothing.vcf: the file is empty"},
      {"nothing.csv", "", "nothing.csv: the file is empty"},
      {"garbage.vcf", "\x89PNG\r\n\x1A\n", "garbage.vcf: no vCard (BEGIN:VCARD ... END:VCARD)"},
      {"wide.vcf",
       std::string("\xFF\xFE"
                   "B\0E\0G\0I\0N\0",
                   12),
       "wide.vcf: the file is UTF-16"},
      {"wide.csv", std::string("N\0a\0m\0e\0", 8), "wide.csv: the file is UTF-16"},
  };
  for (const auto& c : cases) {
    Put(c.name, c.text);
    Result r = Run({"import", c.name, "a"});
    EXPECT_EQ(r.code, 1) << c.name;
    EXPECT_THAT(r.err, HasSubstr(c.why)) << c.name;
    EXPECT_THAT(r.err, Not(HasSubstr("CSV header"))) << c.name;
  }
}

TEST_F(ToolTest, AGroupCardIsReportedAndNotAdded) {
  Put("groups.vcf",
      "BEGIN:VCARD\r\nVERSION:4.0\r\nKIND:group\r\nFN:Friends\r\nEND:VCARD\r\n"
      "BEGIN:VCARD\r\nVERSION:4.0\r\nN:Lee;Ann;;;\r\nEND:VCARD\r\n");
  Result r = Run({"import", "groups.vcf", "a"});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_THAT(r.err, HasSubstr("groups.vcf (vCard): 2 contacts\ncontact 1 (Friends):\n"
                               "  a group (KIND:group), not a person: not added\n"));
  EXPECT_THAT(r.err, HasSubstr("1 record added to "));
  EXPECT_THAT(Run({"export", "--format", "csv", "a"}).out, Not(HasSubstr("Friends")));
}

TEST_F(ToolTest, EveryReportLineStaysALineOfItsOwn) {
  // A post office box over two lines and a dropped note with a tab and an escape byte.
  Put("box.vcf",
      "BEGIN:VCARD\r\nVERSION:3.0\r\nN:Box;Bea;;;\r\n"
      "ADR:PO Box 12\\nStation A;;1 Main St;Town;;;\r\nTITLE:a\tb\x1B[2J\r\nEND:VCARD\r\n");
  Result r = Run({"import", "box.vcf", "--dry-run", "a"});
  ASSERT_EQ(r.code, 0) << r.err;
  // In the card, \n is the vCard escape for a line break. The report shows the break as a
  // backslash and an n, and does the same kind of thing for the tab and the escape byte of the
  // title.
  EXPECT_THAT(r.err, HasSubstr("  dropped ADR post office box: PO Box 12\\nStation A\n"));
  EXPECT_THAT(r.err, HasSubstr("  dropped TITLE: a\\tb\\x1B[2J\n"));
  std::istringstream lines(r.err);
  // A line break let through raw would start a line with the rest of the value, such as "Station
  // A", which matches none of the four openings allowed here.
  for (std::string line; std::getline(lines, line);) {
    EXPECT_TRUE(line.rfind("box.vcf (vCard)", 0) == 0 || line.rfind("contact ", 0) == 0 ||
                line.rfind("  ", 0) == 0 || line.rfind("dry run: ", 0) == 0)
        << line;
  }
}

// On the real file system: the directory of the file set must exist, for a dry run too.
TEST(ImportDirectory, AMissingDirectoryIsNamedAndNothingIsCreated) {
  testing::TempDir tmp;
  auto fs = platform::NewPosixFileSystem();
  platform::FixedClock clock{platform::DateTime{2026, 3, 5, 12, 0, 0, 0}};
  { std::ofstream(tmp / "cards.vcf") << kCards; }
  std::string missing = tmp / "no-such-dir";
  for (bool dry_run : {true, false}) {
    std::vector<std::string> args = {"import", tmp / "cards.vcf", missing};
    if (dry_run) args.push_back("--dry-run");
    std::istringstream in;
    std::ostringstream out, err;
    ToolEnv env{*fs, clock, in, out, err};
    EXPECT_EQ(RunTool(args, env), 1);
    EXPECT_EQ(err.str(), "rollbook-tool: the directory " + missing + " does not exist\n");
    EXPECT_FALSE(std::filesystem::exists(missing));
  }
  std::istringstream in;
  std::ostringstream out, err;
  ToolEnv env{*fs, clock, in, out, err};
  EXPECT_EQ(RunTool({"import", tmp / "cards.vcf", tmp / "cards.vcf"}, env), 1);
  EXPECT_THAT(err.str(), HasSubstr("cards.vcf is not a directory"));
  EXPECT_EQ(RunTool({"import", tmp / "cards.vcf", tmp.path()}, env), 0) << err.str();
  EXPECT_TRUE(std::filesystem::exists(tmp / "ADDRES.DAT"));
  // A directory given as the file to import.
  err.str("");
  EXPECT_EQ(RunTool({"import", tmp.path(), tmp.path()}, env), 1);
  EXPECT_EQ(err.str(),
            "rollbook-tool: cannot read " + std::string(tmp.path()) + ": it is a directory\n");
}

TEST_F(ToolTest, CheckFindsAMissingKeyFileAndRepairsIt) {
  ImportCards("a");
  EXPECT_EQ(Run({"check", "a"}).out, "no problems found\n");
  std::string data = Get("a/ADDRES.DAT"), memo = Get("a/ADDRES.MEM");
  ASSERT_EQ(fs.Remove("a/ADDRES.K01").dos, 0);

  Result found = Run({"check", "a"});
  EXPECT_EQ(found.code, 1);
  EXPECT_THAT(found.out, HasSubstr("ADDRES.K01: missing"));
  EXPECT_FALSE(fs.Exists("a/ADDRES.K01"));  // check alone writes nothing

  Result repaired = Run({"check", "--repair", "a"});
  EXPECT_EQ(repaired.code, 0);  // repaired: the set is sound
  EXPECT_THAT(repaired.out,
              HasSubstr("repaired: the key files ADDRES.K01 and ADDRES.K02 were rebuilt"));
  EXPECT_EQ(Run({"check", "a"}).code, 0);
  EXPECT_EQ(Get("a/ADDRES.DAT"), data);
  EXPECT_EQ(Get("a/ADDRES.MEM"), memo);
}

// A log that is not this program's (a bad header) is said by check, which writes nothing; the
// next writer keeps it aside, says so, and check goes on saying it is there.
TEST_F(ToolTest, CheckReportsAChangeLogThatIsNotUsed) {
  ImportCards("a");
  std::string log(512, 'x');
  Put("a/ADDRES.JNL", log);
  Result found = Run({"check", "a"});
  EXPECT_EQ(found.code, 1);
  EXPECT_THAT(found.out, HasSubstr("ADDRES.JNL: a change log that cannot be used"));
  EXPECT_EQ(Get("a/ADDRES.JNL"), log);

  Put("more.vcf", "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Ann Other\r\nN:Other;Ann;;;\r\nEND:VCARD\r\n");
  Result imported = Run({"import", "more.vcf", "a"});
  EXPECT_EQ(imported.code, 0) << imported.err;
  EXPECT_THAT(imported.err, HasSubstr("is kept as"));
  EXPECT_EQ(Get("a/ADDRES.J01"), log);

  Result kept = Run({"check", "a"});
  EXPECT_EQ(kept.code, 1);
  EXPECT_THAT(kept.out, HasSubstr("ADDRES.J01: a change log that was not used, kept aside"));
}

TEST_F(ToolTest, CheckLeavesADamagedDataFileAlone) {
  ImportCards("a");
  // Bytes gives a reference, so this changes the stored file in place. The copy below is taken
  // after the damage: the test wants the broken file kept exactly as it is.
  fs.Bytes("a/ADDRES.DAT")[0] = 'X';  // signature "T3" broken
  std::string data = Get("a/ADDRES.DAT");
  Result r = Run({"check", "--repair", "a"});
  EXPECT_EQ(r.code, 1);
  EXPECT_THAT(r.out, HasSubstr("INVALID DATA FILE (error 36)"));
  EXPECT_THAT(r.out, HasSubstr("not repaired"));
  EXPECT_EQ(Get("a/ADDRES.DAT"), data);
}

// Every file's bytes, by path.
std::map<std::string, std::string> Snapshot(platform::MemoryFileSystem& fs) {
  // Keyed by path, so comparing two snapshots catches added and removed files as well as changed
  // bytes.
  std::map<std::string, std::string> out;
  for (const std::string& path : fs.Paths()) {
    const auto& b = fs.Bytes(path);
    out[path] = std::string(b.begin(), b.end());
  }
  return out;
}

TEST_F(ToolTest, ReadingCommandsWriteNothingWhateverTheState) {
  const std::vector<std::vector<std::string>> readers = {
      {"check", "a"},
      {"export", "--format", "json", "a"},
      {"export", "--format", "vcard4", "a"},
      {"find", "smith", "a"},
      {"find", "--format", "mutt", "smith", "a"},
      {"duplicates", "a"},
      {"birthdays", "--days", "366", "a"},
  };
  // Sound; then left by an abrupt end (the marker) but sound; then with a cut add's tail too.
  ImportCards("a");
  for (int state = 0; state < 3; ++state) {
    SCOPED_TRACE(state);
    if (state == 1) Put("a/ADDRES.RUN", "ROLLBOOK session in progress\n");
    if (state == 2) {
      auto& data = fs.Bytes("a/ADDRES.DAT");
      data.insert(data.end(), 48, 'z');
    }
    auto before = Snapshot(fs);
    for (const auto& args : readers) {
      Result r = Run(args);
      EXPECT_EQ(Snapshot(fs), before) << args[0] << " wrote";
      const bool abrupt = state > 0;
      EXPECT_EQ(r.err.find("the last session ended abruptly: start ROLLBOOK or run check --repair "
                           "to mend it") != std::string::npos ||
                    r.out.find("the last session ended abruptly") != std::string::npos,
                abrupt)
          << args[0] << ": " << r.err;
      if (args[0] == "check") {
        EXPECT_EQ(r.code, abrupt ? 1 : 0) << r.out;
        EXPECT_EQ(r.out.find("48 bytes follow the last slot") != std::string::npos, state == 2)
            << r.out;
      } else if (args[0] == "export") {
        // Read as it is where that is sound, refused where it is not.
        EXPECT_EQ(r.code, state == 2 ? 1 : 0) << r.err;
        EXPECT_EQ(r.out.find("Zimmermann") != std::string::npos, state < 2);
      }
    }
  }
  // --repair mends what the abrupt end left, as a start of ROLLBOOK does.
  Result repaired = Run({"check", "--repair", "a"});
  EXPECT_EQ(repaired.code, 0);  // repaired: the set is sound
  EXPECT_THAT(repaired.out, HasSubstr("repaired: the file set was checked and mended"));
  EXPECT_FALSE(fs.Exists("a/ADDRES.RUN"));
  Result after = Run({"check", "a"});
  EXPECT_EQ(after.code, 0);
  EXPECT_EQ(after.out, "no problems found\n");
  EXPECT_EQ(Run({"export", "--format", "json", "a"}).code, 0);
}

// The exit statuses the README, the manual page and the usage promise: 0 success (a check that
// found nothing, a find that found something, a repair that left the set sound), 1 a finding or a
// refused input, 2 a usage error.
TEST_F(ToolTest, ExitStatuses) {
  enum class Set { kNone, kSound, kAbrupt, kKeyMissing };
  struct Case {
    Set set;
    std::vector<std::string> args;
    int code;
  } cases[] = {
      {Set::kSound, {"find", "zimmermann", "a"}, 0},
      {Set::kSound, {"find", "nobody-by-this-name", "a"}, 1},
      {Set::kNone, {"find", "zimmermann", "a"}, 1},
      {Set::kSound, {"find"}, 2},
      {Set::kSound, {"check", "a"}, 0},
      {Set::kAbrupt, {"check", "a"}, 1},
      {Set::kAbrupt, {"check", "--repair", "a"}, 0},
      {Set::kKeyMissing, {"check", "a"}, 1},
      {Set::kKeyMissing, {"check", "--repair", "a"}, 0},
      {Set::kNone, {"check", "a"}, 1},
      {Set::kSound, {"check", "a", "b"}, 2},
      {Set::kSound, {"export", "--format", "json", "a"}, 0},
      {Set::kNone, {"export", "--format", "json", "a"}, 1},
      {Set::kSound, {"export", "--format", "xml", "a"}, 2},
      {Set::kSound, {"import", "cards.vcf", "--dry-run", "a"}, 0},
      {Set::kSound, {"import", "missing.vcf", "a"}, 1},
      {Set::kSound, {"import"}, 2},
      {Set::kSound, {"no-such-command"}, 2},
      {Set::kSound, {}, 2},
      {Set::kSound, {"--help"}, 0},
  };
  int n = 0;
  for (const Case& c : cases) {
    // Each case in a directory of its own, named for "a".
    const std::string dir = "set" + std::to_string(++n);
    std::vector<std::string> args = c.args;
    std::string line;
    for (std::string& arg : args) {
      if (arg == "a") arg = dir;
      line += arg + " ";
    }
    SCOPED_TRACE(line);
    if (c.set != Set::kNone) ImportCards(dir);
    if (c.set == Set::kAbrupt) Put(dir + "/ADDRES.RUN", "ROLLBOOK session in progress\n");
    if (c.set == Set::kKeyMissing) {
      ASSERT_EQ(fs.Remove(dir + "/ADDRES.K01").dos, 0);
    }
    Result r = Run(args);
    EXPECT_EQ(r.code, c.code) << r.out << r.err;
    // What a check says of an abrupt end, it says once.
    const std::string both = r.out + r.err;
    const std::string abrupt = "the last session ended abruptly";
    const size_t first = both.find(abrupt);
    EXPECT_EQ(first != std::string::npos, c.set == Set::kAbrupt);
    if (first != std::string::npos) {
      EXPECT_EQ(both.find(abrupt, first + 1), std::string::npos) << both;
    }
  }
}

// A file given with -o (or --ics, --report) is replaced only when the new one is whole and
// flushed: a disk that fails on the first write or on the flush leaves the file as it was, and
// no temporary file beside it.
TEST_F(ToolTest, AFailedWriteLeavesThePreviousOutputWhole) {
  ImportCards("a");
  const std::string old = "the previous export, whole";
  struct Case {
    std::vector<std::string> args;
    unsigned ops;
  } cases[] = {
      {{"export", "--format", "json", "-o", "out.json", "a"}, platform::FaultFileSystem::kWrite},
      {{"export", "--format", "json", "-o", "out.json", "a"}, platform::FaultFileSystem::kSync},
      {{"export", "--format", "csv", "-o", "out.csv", "a"}, platform::FaultFileSystem::kWrite},
      {{"birthdays", "--days", "366", "--ics", "out.ics", "a"}, platform::FaultFileSystem::kWrite},
      {{"birthdays", "--days", "366", "--ics", "out.ics", "a"}, platform::FaultFileSystem::kSync},
  };
  platform::FaultFileSystem faulty(fs);
  for (const Case& c : cases) {
    const std::string& out = c.args[c.args.size() - 2];
    SCOPED_TRACE(out + (c.ops == platform::FaultFileSystem::kSync ? " flush" : " write"));
    Put(out, old);
    auto before = fs.Paths();
    faulty.InjectFault({c.ops, 1, ENOSPC, /*sticky=*/true, "/out."});
    std::istringstream in;
    std::ostringstream o, e;
    ToolEnv env{faulty, clock, in, o, e};
    EXPECT_EQ(RunTool(c.args, env), 1);
    faulty.ClearFault();
    EXPECT_THAT(e.str(), HasSubstr("cannot write " + out + ": ")) << e.str();
    EXPECT_THAT(e.str(), HasSubstr("(error 31: disk full)")) << e.str();
    EXPECT_EQ(Get(out), old);
    EXPECT_EQ(fs.Paths(), before);  // nothing left beside it
    // Without the fault the file is replaced whole.
    Result r = Run(c.args);
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_NE(Get(out), old);
    EXPECT_EQ(fs.Paths(), before);
  }
}

// A stored birth date that is no day of the record's range (1801 to 2099) is left out of the
// export and said once the records are written, in the order of the export; the first and the
// last day of the range are dates.
TEST_F(ToolTest, ExportSaysWhichBirthDatesAreNotDates) {
  ImportCards("a");  // 1 Zimmermann, 2 Featherstonehaugh, 3 no name (exported first)
  const struct {
    int32_t record, day;
  } days[] = {{1, platform::kLastValidDay + 1},
              {2, platform::kFirstValidDay - 1},
              {3, platform::kLastValidDay}};
  {
    store::ThrowingFatalHandler fatal;
    store::AddresFile book(fs, clock, fatal, "a/ADDRES.DAT");
    book.Open();
    for (const auto& d : days) {
      book.Get(d.record);
      book.ADD.BIRTHDATE = d.day;
      book.Put();
      ASSERT_EQ(book.error(), 0);
    }
    book.Close();
  }
  Result r = Run({"export", "--format", "vcard4", "a"});
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(r.err,
            "rollbook-tool: record 2 (Featherstonehau, Al): birth date 3 is not a date; left "
            "out\n"
            "rollbook-tool: record 1 (Zimmermann, Chlo\xC3\xA9): birth date 109212 is not a "
            "date; left out\n");
  EXPECT_THAT(r.out, HasSubstr("BDAY:20991231"));
  EXPECT_EQ(r.out.find("BDAY:", r.out.find("BDAY:") + 1), std::string::npos) << r.out;
}

// A disk error on a read of the data or memo file while the export walks (at its first read, or
// once batches of records are being formatted beside the walk) either ends it with the error
// said, the status 1, FILE as it was and nothing beside it, or is met where the store can do
// without the read: then FILE is the whole export.
TEST_F(ToolTest, AReadErrorMidWayEndsTheExportAndKeepsTheFile) {
  std::string cards;
  for (int i = 0; i < 3000; ++i) {
    cards += "BEGIN:VCARD\r\nVERSION:4.0\r\nN:Name" + std::to_string(i % 997) + ";Ann;;;\r\n" +
             "TEL:555-" + std::to_string(1000 + i) + "\r\nNOTE:note " + std::to_string(i) +
             "\r\nEND:VCARD\r\n";
  }
  Put("many.vcf", cards);
  ASSERT_EQ(Run({"import", "many.vcf", "a"}).code, 0);
  const std::string whole = Run({"export", "--format", "vcard4", "a"}).out;
  const std::string old = "the previous export, whole";
  platform::FaultFileSystem faulty(fs);
  std::istringstream in;
  std::ostringstream o, e;
  ToolEnv env{faulty, clock, in, o, e};
  const std::vector<std::string> args = {"export", "--format", "vcard4", "-o", "out.vcf", "a"};
  const uint64_t reads_before = faulty.reads();
  ASSERT_EQ(RunTool(args, env), 0) << e.str();
  const int reads = static_cast<int>(faulty.reads() - reads_before);
  int failed = 0;
  for (const char* name : {".DAT", ".MEM"}) {
    for (int nth : {1, 2, reads / 4, reads / 2}) {
      SCOPED_TRACE(std::string(name) + ", read " + std::to_string(nth) + " of " +
                   std::to_string(reads));
      Put("out.vcf", old);
      const auto before = fs.Paths();
      e.str("");
      faulty.InjectFault({platform::FaultFileSystem::kRead, nth, EIO, /*sticky=*/true, name});
      const int code = RunTool(args, env);
      faulty.ClearFault();
      EXPECT_EQ(fs.Paths(), before);
      if (code == 0) {
        EXPECT_TRUE(Get("out.vcf") == whole);
        continue;
      }
      ++failed;
      EXPECT_EQ(code, 1);
      EXPECT_THAT(e.str(), HasSubstr("(error 31: input/output error)")) << e.str();
      EXPECT_EQ(Get("out.vcf"), old);
    }
  }
  EXPECT_GT(failed, 0);
}

TEST_F(ToolTest, CheckWithoutAFileSet) {
  Result r = Run({"check", "nowhere"});
  EXPECT_EQ(r.code, 1);
  // With no set to look at, the message goes to standard error, unlike the problems check finds in
  // a set, which it prints on standard output.
  EXPECT_THAT(r.err, HasSubstr("no address book in nowhere"));
}

// Each row gives a search text, the exit code and a piece of the expected line. "416 555" finds
// (416)555-0100 by its digits, a birth date is found both as 1959-10-31 and written out, and a
// search without a match exits with 1.
TEST_F(ToolTest, FindIgnoresCaseAndAccentsAndMatchesPhoneDigits) {
  ImportCards("a");
  struct {
    const char* text;
    int code;
    const char* line;
  } cases[] = {
      {"chloe", 0, "Zimmermann, Chlo\xC3\xA9  (416)555-0100"},
      {"MONTREAL", 0, "Zimmermann"},
      {"416 555", 0, "Zimmermann"},
      {"555-0199", 0, "Featherstonehau, Al"},
      {"October 31, 1959", 0, "Zimmermann"},
      {"wraps here", 0, "Zimmermann"},  // in the memo
      {"nameless", 0, "9 Nameless Rd"},
      {"1959-10-31", 0, "Zimmermann"},
      {"mann\nchlo", 0, "Zimmermann"},  // a line break reaches from one field to the next
      {"nobody", 1, ""},
  };
  for (const auto& c : cases) {
    Result r = Run({"find", c.text, "a"});
    EXPECT_EQ(r.code, c.code) << c.text;
    EXPECT_THAT(r.out, HasSubstr(c.line)) << c.text;
  }
}

TEST_F(ToolTest, BirthdaysAndTheirCalendar) {
  ImportCards("a");
  // The commands read this clock, so moving it moves their "today". Two days from 30 October cover
  // the 30th and the 31st; the person born on 1959-10-31 turns 2026 - 1959 = 67 tomorrow.
  clock.Set({2026, 10, 30, 9, 0, 0, 0});
  Result r = Run({"birthdays", "--days", "2", "a"});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out, "2026-10-31  tomorrow    Zimmermann, Chlo\xC3\xA9, 67\n");

  clock.Set({2027, 2, 28, 9, 0, 0, 0});  // no 29 February in 2027
  r = Run({"birthdays", "--ics", "b.ics", "a"});
  // Someone born on 1988-02-29 is listed on 28 February in a year without a 29th, and turns 2027 -
  // 1988 = 39. The list is still printed when --ics writes a file.
  EXPECT_EQ(r.out, "2027-02-28  today       Featherstonehau, Al, 39\n");
  std::string ics = Get("b.ics");
  EXPECT_EQ(ics.substr(0, 17), "BEGIN:VCALENDAR\r\n");
  // The event starts on the true birth date, in a leap year.
  EXPECT_THAT(ics, HasSubstr("DTSTART;VALUE=DATE:19880229\r\n"));
  // BYMONTHDAY=-1 means the last day of the month, so the event falls on the 29th in leap years
  // and on the 28th in others. BYMONTHDAY=29 would skip the years between.
  EXPECT_THAT(ics, HasSubstr("RRULE:FREQ=YEARLY;BYMONTH=2;BYMONTHDAY=-1\r\n"));
  EXPECT_THAT(ics, HasSubstr("SUMMARY:Birthday: Al Featherstonehau\r\n"));
  // The stamp carries the clock's date with the time set to zero, although the clock stands at
  // 9:00.
  EXPECT_THAT(ics, HasSubstr("DTSTAMP:20270228T000000Z\r\n"));
  // An October birthday lies outside the default span of days; the call below, with 366 days,
  // reaches it.
  EXPECT_THAT(ics, Not(HasSubstr("Zimmermann")));

  EXPECT_THAT(Run({"birthdays", "--days", "366", "a"}).out, HasSubstr("Zimmermann"));
  EXPECT_EQ(Run({"birthdays", "--days", "0", "a"}).code, 2);
}

TEST_F(ToolTest, PdfAndTextOfAPrintFile) {
  // Carriage returns stand before the lines as well as after them, code page 437 bytes draw a box,
  // and form feeds end the pages.
  Put("list.prn", "\r   title\r\n\r\xC9\xCD\xBB\r\n\r\f\rpage two\r\n\f\r");
  Result pdf = Run({"pdf", "list.prn", "-o", "list.pdf"});
  ASSERT_EQ(pdf.code, 0) << pdf.err;
  EXPECT_EQ(Get("list.pdf").substr(0, 5), "%PDF-");
  Result text = Run({"text", "list.prn"});
  // The carriage returns vanish, the box bytes become UTF-8, and the form feed between the pages
  // gets a line of its own. The form feed at the very end adds nothing.
  EXPECT_EQ(text.out, "   title\n\xE2\x95\x94\xE2\x95\x90\xE2\x95\x97\n\f\npage two\n");
  EXPECT_EQ(Run({"pdf", "list.prn"}).code, 2);  // no -o
}

// A wrong command line exits with 2. The last row is well formed but names a directory without an
// address book, so it exits with 1.
TEST_F(ToolTest, UsageAndExitCodes) {
  struct {
    std::vector<std::string> args;
    int code;
    const char* said;
  } cases[] = {
      {{}, 2, "Usage: rollbook-tool COMMAND"},
      {{"frobnicate"}, 2, "unknown command 'frobnicate'"},
      {{"export"}, 2, "--format is needed"},
      {{"export", "--format", "xml"}, 2, "unknown format 'xml'"},
      {{"export", "--format", "json", "--bogus"}, 2, "unknown option '--bogus'"},
      {{"import"}, 2, "the file to import is missing"},
      {{"check", "a", "b"}, 2, "too many arguments"},
      {{"birthdays", "--days"}, 2, "option '--days' needs a value"},
      {{"export", "--format", "json", "empty"}, 1, "no address book in empty"},
  };
  for (const auto& c : cases) {
    Result r = Run(c.args);
    EXPECT_EQ(r.code, c.code) << (c.args.empty() ? "" : c.args[0]);
    EXPECT_THAT(r.err, HasSubstr(c.said));
  }
  // Help that was asked for goes to standard output with code 0, whereas the usage text for an
  // empty command line goes to standard error with code 2.
  for (const char* command : {"check", "export", "import", "find", "birthdays", "pdf", "text"}) {
    Result help = Run({command, "--help"});
    EXPECT_EQ(help.code, 0) << command;
    EXPECT_THAT(help.out, HasSubstr(std::string("Usage: rollbook-tool ") + command));
  }
  // The first 14 characters are the name and a blank; the version after them is left open so that
  // a new release does not break the test.
  EXPECT_EQ(Run({"--version"}).out.substr(0, 14), "rollbook-tool ");
}

// Hostile values through every message the commands write: the import report (vCard, CSV and
// JSON inputs, on standard error or in a report file), the errors, and the find, birthdays and
// check lines.
// Whether `text` would show on a terminal as it reads: UTF-8, and no control character but the
// line ends.
bool ShowsAsItReads(const std::string& text) {
  // Decoding comes first so that both forms of the 8-bit CSI are caught: a lone byte 0x9B is
  // malformed and decodes to kInvalidCodePoint, while the bytes C2 9B decode to U+009B, which
  // falls in the range 0x7F to 0x9F. A tab fails too; only the line feed may pass.
  for (char32_t cp : DecodeUtf8(text)) {
    if (cp == kInvalidCodePoint) return false;
    if (cp != '\n' && (cp < 0x20 || (cp >= 0x7F && cp <= 0x9F))) return false;
  }
  return true;
}

// Values that drive a terminal: the clipboard, the window title, a cleared screen, an 8-bit CSI
// in UTF-8 and as a raw byte, DEL, a NUL.
const std::vector<std::string> kHostile = {
    "Evil \x1B]52;c;ZWNobyBwd25lZA==\x07",
    "\x1B]0;pwned\x07",
    "\x1B[2J\x1B[H",
    "\xC2\x9B"
    "31mred",
    "raw\x9B"
    "31m",
    std::string("nul\0del\x7F", 8),
};

// The query protocol of mutt, neomutt and aerc: a first line, then ADDRESS<TAB>NAME<TAB>LABEL
// lines; whatever the data holds, each line keeps its three fields.
TEST_F(ToolTest, FindInTheMuttFormGivesOneLinePerAddress) {
  Put("in.vcf",
      "BEGIN:VCARD\r\nVERSION:3.0\r\nN:D\toe\x1B[2J;Jane\\nMary;;;\r\n"
      "EMAIL;TYPE=HOME:jane@example.org\r\nEMAIL;TYPE=\"a\tb\":jd@example.net\r\n"
      "END:VCARD\r\nBEGIN:VCARD\r\nVERSION:3.0\r\nN:Roe;Rick;;;\r\nEND:VCARD\r\n");
  ASSERT_EQ(Run({"import", "in.vcf", "a"}).code, 0);
  // An address typed in the memo is one as well.
  Put("in.json", "[{\"lname\": \"Typed\", \"comments\": \"Email work: t@example.com\"}]");
  ASSERT_EQ(Run({"import", "in.json", "a"}).code, 0);
  struct {
    const char* text;
    int code;
    size_t lines;  // after the first
  } cases[] = {
      {"jane", 0, 2},          {"example", 0, 3},
      {"t@example.com", 0, 1}, {"rick", 1, 0},  // found, without an address
      {"nobody", 1, 0},        {"no\tbody\n", 1, 0},
  };
  for (const auto& c : cases) {
    Result r = Run({"find", "--format", "mutt", c.text, "a"});
    EXPECT_EQ(r.code, c.code) << c.text;
    std::vector<std::string> lines;
    std::istringstream in(r.out);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    ASSERT_EQ(lines.size(), c.lines + 1) << r.out;
    EXPECT_EQ(lines[0].find('\t'), std::string::npos) << lines[0];
    EXPECT_TRUE(ShowsAsItReads(lines[0])) << VisibleText(lines[0]);
    for (size_t i = 1; i < lines.size(); ++i) {
      EXPECT_EQ(std::count(lines[i].begin(), lines[i].end(), '\t'), 2) << VisibleText(lines[i]);
      std::string fields = lines[i];
      std::replace(fields.begin(), fields.end(), '\t', ' ');
      EXPECT_TRUE(ShowsAsItReads(fields)) << VisibleText(lines[i]);
    }
  }
  Result r = Run({"find", "--format", "mutt", "jane", "a"});
  EXPECT_THAT(r.out, HasSubstr("\njane@example.org\tJane Mary D oe?[2J\thome\n"));
  EXPECT_EQ(Run({"find", "--format", "vcard", "jane", "a"}).code, 2);
}

TEST_F(ToolTest, NoControlCharacterReachesAnyMessage) {
  for (size_t i = 0; i < kHostile.size(); ++i) {
    const std::string& v = kHostile[i];
    const std::string dir = "set" + std::to_string(i);
    // A name too long for its field, so that the report quotes what was given.
    const std::string long_name = v + " Featherstonehaugh-Cholmondeley";
    Put("in.vcf", "BEGIN:VCARD\r\nVERSION:3.0\r\nN:" + long_name + ";" + v + ";;;\r\nTEL:" + v +
                      "\r\nBDAY:1960-03-06\r\nX-" + v + ":x\r\nEND:VCARD\r\n");
    Put("in.csv",
        "First Name,Last Name,Phone 1 - Value\r\n" + v + "," + long_name + "," + v + "\r\n");
    Put("in.json", "[{\"lname\": \"" + long_name + "\", \"fname\": \"" + v + "\", \"phone\": \"" +
                       v + "\", \"" + v + "\": \"x\"}]");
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
        {"duplicates", dir},
        {"birthdays", "--days", "2", dir},
        {"birthdays", "--days", v, dir},
        {"check", dir + "/" + v},
        {"check", dir},
    };
    for (const auto& args : commands) {
      Result r = Run(args);
      EXPECT_TRUE(ShowsAsItReads(r.err))
          << "value " << i << ", " << args[0] << " " << args[1] << ": " << VisibleText(r.err);
      EXPECT_TRUE(ShowsAsItReads(r.out))
          << "value " << i << ", " << args[0] << " " << args[1] << ": " << VisibleText(r.out);
    }
    EXPECT_TRUE(ShowsAsItReads(Get("report.txt"))) << VisibleText(Get("report.txt"));
  }
  // The values were shown, escaped, not dropped.
  Put("in.vcf", "BEGIN:VCARD\r\nVERSION:3.0\r\nN:" + kHostile[0] + ";;;;\r\nEND:VCARD\r\n");
  EXPECT_THAT(Run({"import", "in.vcf", "--dry-run"}).err, HasSubstr("contact 1 (Evil \\x1B]52"));
}

}  // namespace
}  // namespace rollbook::tools
