// Whole runs of the program in memory: a scripted console, a fixed clock, the in-memory file
// system and the test process, through RunRollbook as main() calls it.
#include "shell/rollbook.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/forwarding_file_system.h"
#include "platform/keys.h"
#include "platform/process.h"
#include "platform/testing/fixed_clock.h"
#include "platform/testing/headless_console.h"
#include "platform/testing/memory_file_system.h"
#include "platform/testing/test_process.h"
#include "screen/screen.h"
#include "store/addres_file.h"
#include "store/fatal.h"
#include "store/operations.h"
#include "store/testing/throwing_fatal_handler.h"

namespace rollbook {
namespace {

using platform::Frame;

std::string RowOf(const Frame& frame, int row) {
  std::string text;
  for (int col = 1; col <= platform::kScreenCols; ++col) {
    text.push_back(static_cast<char>(frame.at(row, col).ch));
  }
  return text;
}

bool RowAttrIs(const Frame& frame, int row, uint8_t attr) {
  for (int col = 1; col <= platform::kScreenCols; ++col) {
    if (frame.at(row, col).attr != attr) return false;
  }
  return true;
}

bool IsBlank(const Frame& frame) {
  for (const platform::Cell& cell : frame.cells) {
    if (cell != platform::Cell{' ', 0x07}) return false;
  }
  return true;
}

// Keeps every frame the program put on display.
class RecordingConsole final : public platform::Console {
 public:
  void Present(const Frame& frame) override {
    term.Present(frame);
    frames.push_back(frame);
  }
  int ReadKey() override { return term.ReadKey(); }
  bool KeyWaiting(int* key) override { return term.KeyWaiting(key); }
  void Beep(int hz, int hundredths) override { term.Beep(hz, hundredths); }
  void SetQuitHandler(std::function<void()> handler) override {
    term.SetQuitHandler(std::move(handler));
  }

  platform::HeadlessConsole term;
  std::vector<Frame> frames;
};

// The in-memory file system, with a note of the bottom row on display whenever a file is
// created: what the user saw while the key files were being rebuilt.
class WatchedFileSystem final : public platform::ForwardingFileSystem {
 public:
  // `mem` is only kept by the base here: it is used once constructed.
  explicit WatchedFileSystem(RecordingConsole& console)
      : ForwardingFileSystem(mem), console_(console) {}
  platform::IoStatus Create(const std::string& path,
                            std::unique_ptr<platform::File>* file) override {
    const Frame& shown = console_.term.frame();
    bottom_rows_on_create.push_back({path, RowOf(shown, 25), RowAttrIs(shown, 25, 0x70)});
    return mem.Create(path, file);
  }
  platform::IoStatus AppendPrivate(const std::string& path, const std::string& bytes) override {
    if (dump_is_a_link) return platform::kNotARegularFile;
    return mem.AppendPrivate(path, bytes);
  }

  struct Seen {
    std::string path;
    std::string row25;
    bool reversed;
  };
  std::vector<Seen> bottom_rows_on_create;
  bool dump_is_a_link = false;  // TAMARIN.DMP refused as a link, as the real file system does
  platform::MemoryFileSystem mem;

 private:
  RecordingConsole& console_;
};

struct Person {
  const char* lname;
  const char* fname;
  const char* phone;
};
constexpr Person kPeople[] = {
    {"Smith", "Ann", "(416)555-0101"},
    {"adams", "Zoe", "(416)555-0102"},
    {"Brown", "Carl", "(905)555-0103"},
    {"Smith", "Bob", "(416)555-0104"},
};

class RollbookRun : public testing::Test {
 protected:
  RollbookRun() : clock_({2026, 3, 5, 10, 7}), files_(console_) {
    os_.console = &console_;
    os_.clock = &clock_;
    os_.files = &files_;
    os_.process = &process_;
  }

  int Run(std::vector<std::string> args = {}) {
    std::ostringstream errors;
    int code = RunRollbook(os_, args, errors);
    errors_ = errors.str();
    return code;
  }

  // A file set holding kPeople, written and closed before the program runs.
  void WriteAddressBook() {
    store::AddresFile addres(files_, clock_, fatal_);
    store::CREATE(addres);
    ASSERT_EQ(store::ERRCODE(addres), 0);
    for (const Person& p : kPeople) {
      store::CLEARBUF(addres);
      store::Assign(addres.ADD.LNAME, p.lname);
      store::Assign(addres.ADD.FNAME, p.fname);
      store::Assign(addres.ADD.PHONE, p.phone);
      store::ADD(addres);
      ASSERT_EQ(store::ERRCODE(addres), 0);
    }
  }

  // The first names read in the order of `key`.
  std::vector<std::string> FirstNames(store::AddresFile& addres, store::Key key) {
    std::vector<std::string> names;
    store::SET(addres, key);
    for (store::NEXT(addres); store::ERRCODE(addres) == 0; store::NEXT(addres)) {
      std::string name(store::View(addres.ADD.FNAME));
      names.push_back(name.substr(0, name.find(' ')));
    }
    return names;
  }

  bool AnyFrameShows(std::string_view text) const {
    for (const Frame& f : console_.frames) {
      for (int row = 1; row <= 25; ++row) {
        if (RowOf(f, row).find(text) != std::string::npos) return true;
      }
    }
    return false;
  }

  platform::HeadlessConsole& term() { return console_.term; }

  RecordingConsole console_;
  platform::FixedClock clock_;
  WatchedFileSystem files_;
  platform::TestProcess process_;
  store::ThrowingFatalHandler fatal_;
  platform::Services os_;
  std::string errors_;
};

const std::string kOpeningLine = screen::CENTRE_TEXT("OPENING FILE: ADDRES", 80);
const std::string kRebuildLine = screen::CENTRE_TEXT("REBUILDING KEY FILES FOR ADDRES", 80);

TEST_F(RollbookRun, FirstRunCreatesAnEmptyFileSet) {
  term().Press(platform::kCtrlEsc);  // leave the main menu
  EXPECT_EQ(Run(), 0);

  for (const char* name : {"ADDRES.DAT", "ADDRES.MEM", "ADDRES.K01", "ADDRES.K02"}) {
    EXPECT_TRUE(files_.mem.Exists(files_.mem.FullPath(name))) << name;
  }
  // Only the opening line, in light grey on black, on an otherwise blank screen.
  ASSERT_FALSE(console_.frames.empty());
  const Frame& first = console_.frames.front();
  EXPECT_EQ(RowOf(first, 25), kOpeningLine);
  EXPECT_EQ(kOpeningLine.find("OPENING"), 30u);
  EXPECT_TRUE(RowAttrIs(first, 25, 0x07));
  for (int row = 1; row < 25; ++row) EXPECT_EQ(RowOf(first, row), std::string(80, ' ')) << row;
  EXPECT_FALSE(AnyFrameShows("REBUILDING"));
  EXPECT_FALSE(AnyFrameShows("Program Stop"));
  // The main menu closed: what lies beneath it is the blank screen.
  EXPECT_TRUE(IsBlank(term().frame()));
  // Everything closed on the way out.
  EXPECT_TRUE(files_.mem.OpenFiles().empty());

  store::AddresFile addres(files_, clock_, fatal_);
  store::OPEN(addres);
  ASSERT_EQ(store::ERRCODE(addres), 0);
  EXPECT_EQ(addres.live_count(), 0u);
}

TEST_F(RollbookRun, MissingKeyFileIsRebuiltWithTheMessageOnTheBottomRow) {
  WriteAddressBook();
  ASSERT_TRUE(files_.mem.Remove(files_.mem.FullPath("ADDRES.K02")).ok());
  files_.bottom_rows_on_create.clear();

  term().Press(platform::kCtrlEsc);
  EXPECT_EQ(Run(), 0);

  // While the key files were made, the bottom row showed the rebuild message in reverse.
  ASSERT_FALSE(files_.bottom_rows_on_create.empty());
  for (const auto& seen : files_.bottom_rows_on_create) {
    EXPECT_EQ(seen.row25, kRebuildLine) << seen.path;
    EXPECT_TRUE(seen.reversed) << seen.path;
  }
  EXPECT_EQ(kRebuildLine.find("REBUILDING"), 25u);
  EXPECT_TRUE(IsBlank(term().frame()));

  store::AddresFile addres(files_, clock_, fatal_);
  store::OPEN(addres);
  ASSERT_EQ(store::ERRCODE(addres), 0);
  EXPECT_TRUE(addres.Check().empty());
  EXPECT_EQ(FirstNames(addres, store::Key::BY_LNAME),
            (std::vector<std::string>{"Zoe", "Carl", "Ann", "Bob"}));
  EXPECT_EQ(FirstNames(addres, store::Key::BY_FNAME),
            (std::vector<std::string>{"Ann", "Bob", "Carl", "Zoe"}));
}

// A change log that is not this program's is kept aside at the start, and the user is told in a
// box that waits for a key before the main menu comes.
TEST_F(RollbookRun, AChangeLogNotUsedIsToldAtTheStart) {
  WriteAddressBook();
  std::vector<uint8_t> foreign(512, 'x');  // no header of a log
  files_.mem.Bytes(files_.mem.FullPath("ADDRES.JNL")) = foreign;

  term().Press(platform::kEnter);    // go on from the box
  term().Press(platform::kCtrlEsc);  // leave the main menu
  EXPECT_EQ(Run(), 0);
  EXPECT_EQ(term().keys_left(), 0u);
  EXPECT_TRUE(AnyFrameShows("'Change log not used: kept as ADDRES.J01'"));
  EXPECT_EQ(files_.mem.Bytes(files_.mem.FullPath("ADDRES.J01")), foreign);
}

TEST_F(RollbookRun, FileSetOpenElsewhereShowsTheStopScreenUntilTheUserQuits) {
  WriteAddressBook();
  // Another process holds the data file for writing: the program can only read it.
  std::unique_ptr<platform::File> holder;
  ASSERT_TRUE(
      files_.mem
          .Open(files_.mem.FullPath("ADDRES.DAT"), platform::OpenMode::kReadWriteDenyWrite, &holder)
          .ok());

  term().Press(platform::kEnter);  // continue: the same stop screen again
  term().Press(platform::kCtrlEnter);
  term().Press(platform::kEsc);  // quit
  EXPECT_EQ(Run(), 0);
  EXPECT_EQ(term().keys_left(), 0u);

  // "Cannot Open ADDRES - Error: FILE OPENED READ-ONLY" between apostrophes, cut to 46.
  const std::string line = "'Cannot Open ADDRES - Error: FILE OPENED READ-";
  int shown = 0;  // times the box came up
  bool up = false;
  for (const Frame& f : console_.frames) {
    bool now = RowOf(f, 13).substr(16, 48) == " " + line + " ";
    if (now && !up) ++shown;
    up = now;
  }
  EXPECT_EQ(shown, 3);
  EXPECT_FALSE(AnyFrameShows("Tidy Rollbook"));  // the main menu never came
  // Closed on the way out: only the other process's handle is left.
  EXPECT_EQ(files_.mem.OpenFiles().size(), 1u);
}

TEST_F(RollbookRun, TheFatalReportSaysWhenTheDumpIsALink) {
  WriteAddressBook();
  files_.mem.Bytes(files_.mem.FullPath("ADDRES.DAT"))[0] = 'X';
  files_.dump_is_a_link = true;
  term().Type(" ");
  EXPECT_EQ(Run(), 255);
  const Frame& last = term().frame();
  EXPECT_EQ(RowOf(last, 13).substr(11, 29), "TAMARIN 1.0  3/05/26 10:07 AM");
  EXPECT_EQ(RowOf(last, 17).substr(11, 53),
            "TAMARIN.DMP not written: a link or not a regular file");
  EXPECT_FALSE(files_.mem.Exists(files_.mem.FullPath("TAMARIN.DMP")));
}

TEST_F(RollbookRun, DamagedDataFileEndsWithTheFatalReport) {
  WriteAddressBook();
  std::vector<uint8_t>& data = files_.mem.Bytes(files_.mem.FullPath("ADDRES.DAT"));
  data[0] = 'X';  // the signature
  data[1] = 'X';

  term().Type(" ");  // the last key of the report
  EXPECT_EQ(Run(), 255);
  EXPECT_EQ(term().keys_left(), 0u);

  const std::string path = files_.mem.FullPath("ADDRES.DAT");
  // The box is on display once more, with the report's lines and the prompt.
  const Frame& last = term().frame();
  EXPECT_EQ(RowOf(last, 9).substr(35, 12), "Program Halt");
  EXPECT_EQ(RowOf(last, 14).substr(11, 29), "TAMARIN 1.0  3/05/26 10:07 AM");
  EXPECT_EQ(RowOf(last, 15).substr(11, path.size()), path);
  EXPECT_EQ(RowOf(last, 16).substr(11, 31), "ERROR CODE:36 INVALID DATA FILE");
  EXPECT_NE(RowOf(last, 18).find("Press any key to continue"), std::string::npos);

  const std::string dump_path = files_.mem.FullPath("TAMARIN.DMP");
  ASSERT_TRUE(files_.mem.Exists(dump_path));
  std::vector<uint8_t>& bytes = files_.mem.Bytes(dump_path);
  std::string dump(bytes.begin(), bytes.end());
  EXPECT_EQ(dump.rfind("TAMARIN 1.0  3/05/26 10:07 AM\n" + path +
                           "\nERROR CODE:36 INVALID DATA FILE\n"
                           "DOS ERROR :",
                       0),
            0u)
      << dump;
  EXPECT_NE(dump.find("Open files:"), std::string::npos);
  EXPECT_NE(dump.find(path + "  "), std::string::npos);  // the data file among the open files
  EXPECT_TRUE(files_.mem.OpenFiles().empty());

  // A second report is appended after the first.
  term().Type(" ");
  EXPECT_EQ(Run(), 255);
  std::string again(files_.mem.Bytes(dump_path).begin(), files_.mem.Bytes(dump_path).end());
  EXPECT_EQ(again.substr(0, dump.size()), dump);
  EXPECT_EQ(again.find("TAMARIN 1.0", dump.size()), dump.size());
}

TEST_F(RollbookRun, CtrlBreakAtTheMenuShowsTheStopScreen) {
  term().Press(platform::kCtrlBreak);
  term().Press(platform::kEnter);
  term().Press(platform::kCtrlEsc);
  EXPECT_EQ(Run(), 0);
  EXPECT_TRUE(AnyFrameShows("Ctrl-Break"));
  EXPECT_TRUE(IsBlank(term().frame()));
}

TEST_F(RollbookRun, QuitKeysOnTheSizeNoticeEndTheProgramWithFilesClosed) {
  // Ctrl-Break is Ctrl-C; Ctrl-Esc is also F10 and Ctrl-X. From the main menu and from a browse.
  for (int quit : {platform::kCtrlBreak, platform::kCtrlEsc}) {
    for (bool in_browse : {false, true}) {
      SCOPED_TRACE(std::to_string(quit) + (in_browse ? " in the browse" : " at the menu"));
      files_.mem = platform::MemoryFileSystem();
      console_.frames.clear();
      WriteAddressBook();
      if (in_browse) term().Press(platform::kEnter);  // the first item: the last-name browse
      term().Resize(24, 80);
      term().Press(platform::kDown);  // unseen: dropped
      term().Press(quit);
      term().Resize(25, 80);
      term().Press(platform::kEnter);  // never read
      int beeps = term().beeps();
      EXPECT_EQ(Run(), 0);
      EXPECT_EQ(term().keys_left(), 1u);
      EXPECT_EQ(term().beeps(), beeps + 1);
      EXPECT_FALSE(AnyFrameShows("Program Stop"));
      EXPECT_TRUE(files_.mem.OpenFiles().empty());
      EXPECT_FALSE(files_.mem.Exists(files_.mem.FullPath("ADDRES.RUN")));  // a clean end
      term().ReadKey();  // the script's rest, for the next round
    }
  }
}

TEST_F(RollbookRun, AnArgumentIsAUsageErrorAndNineteenAreTooMany) {
  // Nothing is drawn and no file set is made: before, an argument opened the screen and made an
  // empty file set in the current directory.
  for (std::vector<std::string> args :
       {std::vector<std::string>{"--help"}, std::vector<std::string>{"x"},
        std::vector<std::string>(18, "x")}) {
    EXPECT_EQ(Run(args), kUsageExitCode) << args.size();
    EXPECT_EQ(errors_, kUsageError);
    EXPECT_EQ(term().presents(), 0);
    EXPECT_FALSE(files_.mem.Exists(files_.mem.FullPath("ADDRES.DAT")));
  }
  EXPECT_EQ(Run(std::vector<std::string>(19, "x")), 255);
  EXPECT_EQ(errors_, "Too many arguments on the command line!\n");
  EXPECT_EQ(term().presents(), 0);
}

struct CommandLineCase {
  std::vector<std::string> args;
  CommandLine meaning;
};

TEST(ReadCommandLine, OnlyHelpOrVersionAlone) {
  const CommandLineCase cases[] = {
      {{}, CommandLine::kRun},
      {{"--help"}, CommandLine::kHelp},
      {{"--version"}, CommandLine::kVersion},
      {{"-h"}, CommandLine::kUsageError},
      {{"--help", "--version"}, CommandLine::kUsageError},
      {{"--version", "x"}, CommandLine::kUsageError},
      {{""}, CommandLine::kUsageError},
      {{"ADDRES.DAT"}, CommandLine::kUsageError},
      {std::vector<std::string>(19, "--help"), CommandLine::kTooManyArguments},
  };
  for (const CommandLineCase& c : cases) {
    EXPECT_EQ(ReadCommandLine(c.args), c.meaning) << testing::PrintToString(c.args);
  }
}

struct ArgCase {
  const char* line;
  int count;
};
constexpr ArgCase kArgCases[] = {
    {"", 0},       {"   ", 0},       {"a", 1},        {"a b", 2},         {"a,b", 2},
    {"a , ,b", 2}, {"\"a b\" c", 2}, {"\"a, b\"", 1}, {"x\"a b\"y z", 2}, {"\"unclosed a b", 1},
    {"a\tb", 2},
};

TEST(CountArguments, SplitsAsDosDid) {
  for (const ArgCase& c : kArgCases) EXPECT_EQ(CountArguments(c.line), c.count) << c.line;
}

TEST(TooManyArguments, JoinsTheArgumentsFirst) {
  // Two arguments as the shell gave them, but three words on the joined command line.
  std::vector<std::string> args(17, "x");
  EXPECT_FALSE(TooManyArguments(args));
  args.push_back("a b");
  EXPECT_TRUE(TooManyArguments(args));
}

}  // namespace
}  // namespace rollbook
