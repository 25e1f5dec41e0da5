// The import reads its input twice, a piece at a time: cut anywhere, the pieces give the records
// and the report that the whole input gives, and an input that is refused is refused before
// anything is added, wherever its fault lies.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <thread>

#include "platform/testing/fault_file_system.h"
#include "platform/testing/fixed_clock.h"
#include "platform/testing/memory_file_system.h"
#include "tests/support/temp_dir.h"
#include "tests/tools/contact_fixtures.h"
#include "tools/commands/import.h"
#include "tools/session/import_input.h"
#include "tools/tool.h"

namespace rollbook::tools {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

constexpr size_t kPieceSizes[] = {1, 2, 3, 7};

struct Result {
  int code;
  std::string err;
};

std::string Lf(std::string text) {
  std::string out;
  for (char c : text) {
    if (c != '\r') out.push_back(c);
  }
  return out;
}

class ImportPiecesTest : public ::testing::Test {
 protected:
  platform::MemoryFileSystem fs;
  platform::FixedClock clock{platform::DateTime{2026, 3, 5, 12, 0, 0, 0}};

  Result Import(std::vector<std::string> args, size_t piece_bytes, const std::string& in = "") {
    std::istringstream input(in);
    std::ostringstream out, err;
    ToolEnv env{fs, clock, input, out, err};
    args.insert(args.begin(), "import");
    int code = RunImport({args.begin() + 1, args.end()}, env, piece_bytes);
    return {code, err.str()};
  }
  std::string Json(const std::string& dir) {
    std::istringstream in;
    std::ostringstream out, err;
    ToolEnv env{fs, clock, in, out, err};
    EXPECT_EQ(RunTool({"export", "--format", "json", dir}, env), 0) << err.str();
    return out.str();
  }
  void Put(const std::string& path, const std::string& text) {
    fs.Bytes(path).assign(text.begin(), text.end());
  }
  std::string Get(const std::string& path) {
    const auto& b = fs.Bytes(path);
    return std::string(b.begin(), b.end());
  }
  bool AnyCopyLeft() {
    for (const std::string& p : fs.Paths()) {
      if (p.find("rollbook-import-") != std::string::npos) return true;
    }
    return false;
  }

  // Every vCard fixture, one with LF line ends, after a byte order mark; every CSV layout, one
  // in Windows-1252; the JSON form of a file set.
  std::vector<std::string> Inputs() {
    std::string cards = "\xEF\xBB\xBF";
    for (const char* card : fixtures::kVcardFixtures) cards += card;
    cards += Lf(fixtures::kVersion30);
    Put("cards.vcf", cards);
    std::vector<std::string> names = {"cards.vcf"};
    int n = 0;
    for (const char* csv : fixtures::kCsvFixtures) {
      names.push_back("layout" + std::to_string(++n) + ".csv");
      Put(names.back(), "\xEF\xBB\xBF" + std::string(csv));
    }
    Put("latin.csv",
        "Given Name,Family Name,Notes\r\nRen\xE9,M\xFCller,\"two\r\nlines, \"\"quoted\"\"\"\r\n");
    names.push_back("latin.csv");
    Result r = Import({"cards.vcf", "set"}, kImportPieceBytes);
    EXPECT_EQ(r.code, 0) << r.err;
    Put("book.json", Json("set"));
    names.push_back("book.json");
    return names;
  }
};

TEST_F(ImportPiecesTest, PiecesGiveTheRecordsAndTheReportOfTheWholeInput) {
  for (const std::string& name : Inputs()) {
    Result whole = Import({name, "--dry-run", "--report", "whole.txt"}, kImportPieceBytes);
    ASSERT_EQ(whole.code, 0) << name << whole.err;
    ASSERT_EQ(Import({name, "whole-" + name}, kImportPieceBytes).code, 0) << name;
    const std::string records = Json("whole-" + name);
    for (size_t piece : kPieceSizes) {
      SCOPED_TRACE(name + " in pieces of " + std::to_string(piece));
      Result dry = Import({name, "--dry-run", "--report", "pieces.txt"}, piece);
      EXPECT_EQ(dry.code, 0) << dry.err;
      EXPECT_EQ(Get("pieces.txt"), Get("whole.txt"));
      const std::string dir = name + "-in-pieces-of-" + std::to_string(piece);
      Result added = Import({name, dir}, piece);
      EXPECT_EQ(added.code, 0) << added.err;
      EXPECT_EQ(Json(dir), records);
    }
  }
}

TEST_F(ImportPiecesTest, AFaultInTheLastContactAddsNothing) {
  Inputs();
  std::string book = Get("book.json");
  const std::string last_record = book.substr(0, book.rfind('}') + 1);
  struct {
    const char* name;
    std::string text;
  } cases[] = {
      {"type.json", last_record + ", {\"lname\": 5}\n]\n"},
      {"cut.json", last_record},
      {"literal.json", last_record + ", tru\n]\n"},
      {"after.json", book + "x"},
      {"latin.json", last_record + ", {\"lname\": \"\xE9\"}\n]\n"},
      {"header.csv", "Surname,Forename\r\nLee,Ann\r\n"},
      {"blanks-then-bom", "  \xEF\xBB\xBF[]"},  // not JSON: the mark is not at the start
  };
  for (const auto& c : cases) {
    Put(c.name, c.text);
    Result whole = Import({c.name, "--format", "auto", "w"}, kImportPieceBytes);
    EXPECT_EQ(whole.code, 1) << c.name;
    EXPECT_THAT(whole.err, HasSubstr(c.name));
    for (size_t piece : kPieceSizes) {
      Result r = Import({c.name, "p"}, piece);
      EXPECT_EQ(r.code, 1) << c.name;
      EXPECT_EQ(r.err, whole.err) << c.name << " in pieces of " << piece;
    }
    EXPECT_FALSE(fs.Exists("w/ADDRES.DAT")) << c.name;
    EXPECT_FALSE(fs.Exists("p/ADDRES.DAT")) << c.name;
  }
}

TEST_F(ImportPiecesTest, StandardInputIsReadFromACopyThatIsRemoved) {
  for (const std::string& name : Inputs()) {
    ASSERT_EQ(Import({name, "--dry-run", "--report", "file.txt"}, 7).code, 0) << name;
    Result r = Import({"-", "--dry-run", "--report", "in.txt"}, 7, Get(name));
    EXPECT_EQ(r.code, 0) << name << r.err;
    std::string file = Get("file.txt"), in = Get("in.txt");
    // The same report but for the name in its first line.
    EXPECT_EQ(in.substr(0, 2), "- ") << name;
    EXPECT_EQ(in.substr(in.find(" (")), file.substr(file.find(" ("))) << name;
    EXPECT_FALSE(AnyCopyLeft()) << name;
  }
  ASSERT_EQ(Import({"-", "stdin"}, 7, Get("book.json")).code, 0);
  EXPECT_EQ(Json("stdin"), Get("book.json"));
  EXPECT_FALSE(AnyCopyLeft());
}

// A disk that fills up part way: adding stops, and the report still lists every contact, then
// says how many records were added before the stop.
// With batches of one record each, a fault at any write
// or flush: the report says how many records were saved and where to go on.
TEST_F(ImportPiecesTest, AFailedAddStopsTheImportAndTheReportSaysWhere) {
  Put("cards.vcf", fixtures::kCards);
  ASSERT_EQ(Import({"cards.vcf", "--dry-run", "--report", "dry.txt"}, 7).code, 0);
  const std::string dry = Get("dry.txt");
  const std::string contacts = dry.substr(0, dry.rfind("dry run: "));
  const std::regex saved_line("saved: the records of contacts 1 to [12] \\([12]\\)\n");

  platform::FaultFileSystem faulty(fs);
  std::set<std::string> stops;
  for (int nth = 1; nth < 500; ++nth) {
    const std::string dir = "full-" + std::to_string(nth);
    faulty.InjectFault({platform::FaultFileSystem::kWrite | platform::FaultFileSystem::kSync, nth,
                        ENOSPC, /*sticky=*/true, dir});
    std::istringstream in;
    std::ostringstream out, err;
    ToolEnv env{faulty, clock, in, out, err};
    int code = RunImport({"cards.vcf", "--report", "report.txt", dir}, env, 7, /*batch_records=*/1);
    faulty.ClearFault();
    if (code == 0) break;  // the fault came after the last add
    EXPECT_THAT(err.str(), HasSubstr("rollbook-tool: ")) << nth;
    // The contacts' lines, with the saved batches' lines among them.
    const std::string report = std::regex_replace(Get("report.txt"), saved_line, "");
    ASSERT_EQ(report.compare(0, contacts.size(), contacts), 0) << nth << "\n" << report;
    std::string last = report.substr(contacts.size());
    EXPECT_THAT(last, ::testing::MatchesRegex(
                          "import stopped after [0-3] of 3 records(; the file set holds the "
                          "records of contacts 1 to [12])?(: to go on, import with --from [23]|; "
                          "the records of contacts [1-3] to [1-3] were being saved: if find finds "
                          "the last of them, .*, go on with --from [2-4], else with --from [1-3])?"
                          "\n"))
        << nth;
    stops.insert(last);
  }
  // Stops before the first record, between records, while a batch was being saved and at the
  // close were seen.
  EXPECT_GE(stops.size(), 4u);
}

// Many batches: a fault leaves whole batches, and the import that goes on from where the report
// says gives the file set that one whole import gives.
TEST_F(ImportPiecesTest, AnImportCutShortGoesOnFromWhereItsReportSays) {
  std::string cards;
  for (int i = 0; i < 60; ++i) {
    cards += "BEGIN:VCARD\r\nVERSION:3.0\r\nN:Name" + std::to_string(i) +
             ";Ann;;;\r\nTEL:(416)555-" + std::to_string(1000 + i) + "\r\nEND:VCARD\r\n";
  }
  Put("many.vcf", cards);
  constexpr size_t kBatch = 7;  // records a batch
  {
    std::istringstream in;
    std::ostringstream out, err;
    ToolEnv env{fs, clock, in, out, err};
    ASSERT_EQ(RunImport({"many.vcf", "whole"}, env, kImportPieceBytes, kBatch), 0) << err.str();
  }
  const std::string whole = Json("whole");
  platform::FaultFileSystem faulty(fs);
  int resumed = 0;
  for (int nth = 1; nth < 400; nth += 7) {
    const std::string dir = "cut-" + std::to_string(nth);
    faulty.InjectFault({platform::FaultFileSystem::kWrite | platform::FaultFileSystem::kSync, nth,
                        ENOSPC, /*sticky=*/true, dir});
    std::istringstream in;
    std::ostringstream out, err;
    ToolEnv env{faulty, clock, in, out, err};
    int code =
        RunImport({"many.vcf", "--report", "report.txt", dir}, env, kImportPieceBytes, kBatch);
    faulty.ClearFault();
    if (code == 0) break;
    const std::string report = Get("report.txt");
    std::smatch m;
    std::string from;
    if (std::regex_search(report, m, std::regex("import with --from ([0-9]+)\n"))) {
      from = m[1];
    } else if (std::regex_search(report, m,
                                 std::regex("the last of them, \"([^\"]+)\", go on with --from "
                                            "([0-9]+), else with --from ([0-9]+)\n"))) {
      // A batch was being saved: the set says whether it was.
      const std::string last = m[1];
      const bool there =
          Json(dir).find("\"" + last.substr(0, last.find(',')) + "\"") != std::string::npos;
      from = there ? m[2] : m[3];
    } else {
      continue;  // stopped before anything was saved, or after everything was
    }
    // The saved batches are whole: the set holds the records of contacts 1 to from - 1.
    const int next = std::stoi(from);
    Result again = Import({"many.vcf", "--from", from, dir}, kImportPieceBytes);
    ASSERT_EQ(again.code, 0) << nth << again.err;
    EXPECT_THAT(again.err, HasSubstr("contacts 1 to " + std::to_string(next - 1) + " skipped"));
    EXPECT_THAT(again.err, HasSubstr(std::to_string(61 - next) + " records added"));
    EXPECT_EQ(Json(dir), whole) << nth << "\n" << report;
    ++resumed;
  }
  EXPECT_GT(resumed, 2);
}

// A disk error part way names its cause beside the store's code, and the count the import
// gives is what the file set holds once it is opened again: a record whose change was committed
// before the failure is counted, so that the user knows where to go on from.
TEST_F(ImportPiecesTest, ADiskErrorIsNamedAndTheCountIsWhatWasCommitted) {
  Put("cards.vcf", fixtures::kCards);
  struct Cause {
    int sys_errno;
    const char* named;
  } causes[] = {
      {ENOSPC, "(error 31: disk full)"},
      {EFBIG, "(error 31: file too large)"},
      {EIO, "(error 31: input/output error)"},
  };
  platform::FaultFileSystem faulty(fs);
  for (const Cause& cause : causes) {
    std::set<std::string> stops;
    for (int nth = 1; nth < 500; ++nth) {
      const std::string dir = "e" + std::to_string(cause.sys_errno) + "-" + std::to_string(nth);
      SCOPED_TRACE(dir);
      faulty.InjectFault({platform::FaultFileSystem::kWrite | platform::FaultFileSystem::kSync, nth,
                          cause.sys_errno, /*sticky=*/true, dir});
      std::istringstream in;
      std::ostringstream out, err;
      ToolEnv env{faulty, clock, in, out, err};
      // One record a batch: a stop between any two.
      int code = RunImport({"cards.vcf", "--report", "report.txt", dir}, env, 7,
                           /*batch_records=*/1);
      faulty.ClearFault();
      if (code == 0) break;
      EXPECT_THAT(err.str(), HasSubstr(cause.named)) << err.str();
      EXPECT_THAT(err.str(), Not(HasSubstr("(error 31)"))) << err.str();
      const std::string report = Get("report.txt");
      std::smatch stopped;
      ASSERT_TRUE(std::regex_search(report, stopped,
                                    std::regex("import stopped after ([0-3]) of 3 records")))
          << report;
      stops.insert(stopped[1]);
      // Opened again (the start after the failure mends the set), it holds what was counted.
      std::ostringstream out2, err2;
      ToolEnv again{fs, clock, in, out2, err2};
      RunTool({"check", "--repair", dir}, again);
      // A set whose creation failed cannot be read: it holds nothing.
      std::ostringstream exported;
      ToolEnv reader{fs, clock, in, exported, err2};
      RunTool({"export", "--format", "json", dir}, reader);
      const std::string json = exported.str();
      size_t records = 0;
      for (size_t at = json.find("\"lname\""); at != std::string::npos;
           at = json.find("\"lname\"", at + 1)) {
        ++records;
      }
      EXPECT_EQ(std::to_string(records), stopped[1].str()) << err.str();
    }
    EXPECT_GE(stops.size(), 3u) << cause.named;
  }
}

// On the real file system, a file size limit (RLIMIT_FSIZE) gives EFBIG for real: the import
// names it, and counts what the set holds once opened again.
TEST(ImportFileSizeLimit, TheCauseIsNamedAndTheCountIsWhatTheSetHolds) {
  testing::TempDir tmp;
  {
    std::ofstream cards(tmp / "cards.vcf");
    for (int i = 0; i < 2000; ++i) {
      cards << "BEGIN:VCARD\r\nVERSION:3.0\r\nN:Name" << i
            << ";Ann;;;\r\nNOTE:" << std::string(60, 'm') << "\r\nEND:VCARD\r\n";
    }
  }
  const std::string set = tmp / "set";
  std::filesystem::create_directory(set);
  int pipe_fds[2];
  ASSERT_EQ(pipe(pipe_fds), 0);
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    close(pipe_fds[0]);
    signal(SIGXFSZ, SIG_IGN);  // a write past the limit fails with EFBIG instead
    rlimit limit{512 << 10, 512 << 10};
    setrlimit(RLIMIT_FSIZE, &limit);
    auto files = platform::NewPosixFileSystem();
    platform::FixedClock clock{platform::DateTime{2026, 3, 5, 12, 0, 0, 0}};
    std::istringstream in;
    std::ostringstream out, err;
    ToolEnv env{*files, clock, in, out, err};
    int code = RunTool({"import", tmp / "cards.vcf", set}, env);
    const std::string text = err.str();
    (void)!write(pipe_fds[1], text.data(), text.size());
    _exit(code);
  }
  close(pipe_fds[1]);
  std::string err;
  char buf[4096];
  for (ssize_t n; (n = read(pipe_fds[0], buf, sizeof buf)) > 0;)
    err.append(buf, static_cast<size_t>(n));
  close(pipe_fds[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 1) << err;
  EXPECT_THAT(err, HasSubstr("(error 31: file too large)")) << err;
  std::smatch stopped;
  ASSERT_TRUE(std::regex_search(err, stopped, std::regex("import stopped after ([0-9]+) of 2000")))
      << err;
  EXPECT_THAT(err, HasSubstr("import with --from " + std::to_string(std::stoi(stopped[1]) + 1)));

  auto files = platform::NewPosixFileSystem();
  platform::FixedClock clock{platform::DateTime{2026, 3, 5, 12, 0, 0, 0}};
  std::istringstream in;
  std::ostringstream out, e2;
  ToolEnv env{*files, clock, in, out, e2};
  RunTool({"check", "--repair", set}, env);
  out.str("");
  ASSERT_EQ(RunTool({"export", "--format", "json", set}, env), 0) << e2.str();
  const std::string json = out.str();
  size_t records = 0;
  for (size_t at = json.find("\"lname\""); at != std::string::npos;
       at = json.find("\"lname\"", at + 1)) {
    ++records;
  }
  EXPECT_GT(records, 0u);
  EXPECT_EQ(std::to_string(records), stopped[1].str());
}

// On the real file system: a FIFO is read once, into a copy in $TMPDIR that only its owner may
// read, removed at the end.
TEST(ImportPipe, AFifoIsCopiedOnceAndTheCopyRemoved) {
  testing::TempDir tmp;
  const std::string copies = tmp / "copies", set = tmp / "set", fifo = tmp / "cards.fifo";
  std::filesystem::create_directory(copies);
  std::filesystem::create_directory(set);
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const char* saved = std::getenv("TMPDIR");
  const std::string saved_tmpdir = saved != nullptr ? saved : "";
  setenv("TMPDIR", copies.c_str(), 1);

  std::filesystem::perms copy_perms = std::filesystem::perms::unknown;
  std::thread writer([&] {
    std::ofstream out(fifo, std::ios::binary);
    out << "BEGIN:VCARD\r\nVERSION:3.0\r\nN:Lee;Ann;;;\r\nEND:VCARD\r\n" << std::flush;
    // The reader makes its copy once it has the FIFO open.
    for (int i = 0; i < 10000 && copy_perms == std::filesystem::perms::unknown; ++i) {
      for (const auto& entry : std::filesystem::directory_iterator(copies)) {
        copy_perms = entry.status().permissions();
      }
      if (copy_perms == std::filesystem::perms::unknown) std::this_thread::yield();
    }
    out << fixtures::kCards;
  });
  auto files = platform::NewPosixFileSystem();
  platform::FixedClock clock{platform::DateTime{2026, 3, 5, 12, 0, 0, 0}};
  std::istringstream in;
  std::ostringstream out, err;
  ToolEnv env{*files, clock, in, out, err};
  int code = RunTool({"import", fifo, set}, env);
  writer.join();
  if (saved != nullptr) {
    setenv("TMPDIR", saved_tmpdir.c_str(), 1);
  } else {
    unsetenv("TMPDIR");
  }
  EXPECT_EQ(code, 0) << err.str();
  EXPECT_THAT(err.str(), HasSubstr("(vCard): 4 contacts\n"));
  EXPECT_THAT(err.str(), HasSubstr("4 records added"));
  EXPECT_EQ(copy_perms, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  EXPECT_TRUE(std::filesystem::is_empty(copies));
}

}  // namespace
}  // namespace rollbook::tools
