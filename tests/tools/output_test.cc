// Where the commands write their results, on the real file system: special files are written as
// they are, and an output that cannot be opened is refused before anything changes.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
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
