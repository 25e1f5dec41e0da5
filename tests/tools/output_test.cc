// Where the commands write their results, on the real file system: special files are written as
// they are, and an output that cannot be opened is refused before anything changes.
#include "tools/session/output.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

#include "platform/clock.h"
#include "platform/file_system.h"
#include "platform/testing/fixed_clock.h"
#include "tests/support/temp_dir.h"
#include "tools/tool.h"

namespace rollbook::tools {
namespace {

using ::testing::HasSubstr;

constexpr const char* kCard =
    "BEGIN:VCARD\r\nVERSION:4.0\r\nN:Okafor;Ada;;;\r\nTEL:(416)555-0100\r\nEND:VCARD\r\n";

class OutputOnDisk : public ::testing::Test {
 protected:
  testing::TempDir dir;
  std::unique_ptr<platform::FileSystem> files = platform::NewPosixFileSystem();
  platform::FixedClock clock{platform::DateTime{2026, 3, 5, 12, 0, 0, 0}};
  std::string err;

  int Run(std::vector<std::string> args, std::string* out = nullptr) {
    std::istringstream in;
    std::ostringstream o, e;
    ToolEnv env{*files, clock, in, o, e};
    int code = RunTool(args, env);
    err = e.str();
    if (out) *out = o.str();
    return code;
  }
  void WriteCard() { std::ofstream(dir / "card.vcf", std::ios::binary) << kCard; }
};

TEST_F(OutputOnDisk, SpecialFilesAreWrittenAsTheyAre) {
  WriteCard();
  ASSERT_EQ(Run({"import", dir / "card.vcf", "--report", "/dev/null", dir.path()}), 0) << err;
  EXPECT_EQ(err, "");
  for (const char* format : {"json", "vcard4", "csv"}) {
    EXPECT_EQ(Run({"export", "--format", format, "-o", "/dev/null", dir.path()}), 0) << err;
  }
  // A regular file is replaced by the result, whatever it held.
  std::ofstream(dir / "out.json") << std::string(100000, 'x');
  std::string json;
  ASSERT_EQ(Run({"export", "--format", "json", dir.path()}, &json), 0);
  ASSERT_EQ(Run({"export", "--format", "json", "-o", dir / "out.json", dir.path()}), 0);
  std::ifstream in(dir / "out.json", std::ios::binary);
  std::stringstream written;
  written << in.rdbuf();
  EXPECT_EQ(written.str(), json);
  EXPECT_THAT(json, HasSubstr("\"lname\": \"Okafor\""));
}

// A result of many pieces, formatted beside the walk and written to the disk piece by piece as it
// goes, is in the file as standard output gets it, in every format.
TEST_F(OutputOnDisk, AResultOfManyPiecesIsWrittenWhole) {
  {
    std::ofstream cards(dir / "many.vcf", std::ios::binary);
    for (int i = 0; i < 8000; ++i) {
      cards << "BEGIN:VCARD\r\nVERSION:3.0\r\nN:Name" << i % 977 << ";Ann " << i
            << ";;;\r\nTEL:(416)555-" << 1000 + i % 9000 << "\r\nEMAIL:ann" << i
            << "@example.com\r\nNOTE:a note long enough to take a "
            << "line of the memo and more\r\nEND:VCARD\r\n";
    }
  }
  ASSERT_EQ(Run({"import", dir / "many.vcf", dir.path()}), 0) << err;
  for (const char* format : {"json", "vcard4", "vcard3", "csv"}) {
    SCOPED_TRACE(format);
    std::string piped;
    ASSERT_EQ(Run({"export", "--format", format, dir.path()}, &piped), 0) << err;
    EXPECT_GT(piped.size(), kOutputPieceBytes);
    ASSERT_EQ(Run({"export", "--format", format, "-o", dir / "out", dir.path()}), 0) << err;
    std::ifstream in(dir / "out", std::ios::binary);
    std::stringstream written;
    written << in.rdbuf();
    EXPECT_TRUE(written.str() == piped)
        << written.str().size() << " bytes against " << piped.size();
  }
}

// A write that fails for real (a file size limit, EFBIG) leaves the previous export whole and
// nothing beside it; a link given with -o still names the file, which is replaced.
TEST_F(OutputOnDisk, AFailedExportLeavesThePreviousFileAndALinkStaysALink) {
  {
    std::ofstream cards(dir / "many.vcf", std::ios::binary);
    for (int i = 0; i < 300; ++i) {
      cards << "BEGIN:VCARD\r\nVERSION:3.0\r\nN:Name" << i << ";Ann;;;\r\nEND:VCARD\r\n";
    }
  }
  ASSERT_EQ(Run({"import", dir / "many.vcf", dir.path()}), 0) << err;
  const std::string old(3000, 'o');  // smaller than the limit; the new export is larger
  std::ofstream(dir / "out.json", std::ios::binary) << old;
  const auto entries = [&] {
    std::set<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(dir.path())) {
      names.insert(e.path().filename());
    }
    return names;
  };
  const auto before = entries();

  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    signal(SIGXFSZ, SIG_IGN);  // a write past the limit fails with EFBIG instead
    rlimit limit{4096, 4096};
    setrlimit(RLIMIT_FSIZE, &limit);
    int code = Run({"export", "--format", "json", "-o", dir / "out.json", dir.path()});
    _exit(code == 1 && err.find("(error 31: file too large)") != std::string::npos ? 0 : 1);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the export did not fail as said";
  std::ifstream in(dir / "out.json", std::ios::binary);
  std::stringstream kept;
  kept << in.rdbuf();
  EXPECT_EQ(kept.str(), old);
  EXPECT_EQ(entries(), before);

  std::filesystem::create_symlink(dir / "out.json", dir / "link.json");
  ASSERT_EQ(Run({"export", "--format", "json", "-o", dir / "link.json", dir.path()}), 0) << err;
  EXPECT_TRUE(std::filesystem::is_symlink(dir / "link.json"));
  EXPECT_GT(std::filesystem::file_size(dir / "out.json"), old.size());
}

TEST_F(OutputOnDisk, ReportThatCannotBeOpenedIsRefusedBeforeTheImport) {
  WriteCard();
  EXPECT_EQ(Run({"import", dir / "card.vcf", "--report", dir / "missing/report.txt", dir.path()}),
            1);
  EXPECT_THAT(err, HasSubstr("cannot write " + dir / "missing/report.txt"));
  EXPECT_FALSE(std::filesystem::exists(dir / "ADDRES.DAT"));  // nothing was added
  EXPECT_EQ(Run({"export", "--format", "json", "-o", dir / "missing/out.json", dir.path()}), 1);
}

}  // namespace
}  // namespace rollbook::tools
