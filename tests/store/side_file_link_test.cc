// The files the store keeps beside the set (the change log, the session marker, the key files
// and work file of a rebuild) on the real file system: a symbolic link among them, dangling or
// not, or a FIFO, is never followed. Nothing outside the directory is written, and nothing
// waits on a FIFO.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>

#include "platform/file_system.h"
#include "platform/testing/fixed_clock.h"
#include "store/addres_file.h"
#include "store/fatal.h"
#include "store/record.h"
#include "store/testing/throwing_fatal_handler.h"
#include "tests/support/temp_dir.h"

namespace rollbook::store {
namespace {

using rollbook::testing::FileContents;
using rollbook::testing::TempDir;

const platform::DateTime kNoon{2026, 3, 5, 12, 0, 0, 0};

void MakeSet(platform::FileSystem& fs, const std::string& data) {
  platform::FixedClock clock(kNoon);
  ThrowingFatalHandler fatal;
  AddresFile f(fs, clock, fatal, data);
  f.Create();
  ASSERT_EQ(f.error(), 0);
  Assign(f.ADD.LNAME, "SMITH");
  f.Add();
  f.Close();
}

struct Case {
  const char* name;  // the file beside the set that is a link
  std::function<void(AddresFile&)> op;
};

TEST(SideFileLinks, AreNeverFollowed) {
  const Case cases[] = {
      {"ADDRES.JNL",
       [](AddresFile& f) {
         f.Open();
         Assign(f.ADD.LNAME, "JONES");
         f.Add();
         f.Close();
       }},
      {"ADDRES.RUN",
       [](AddresFile& f) {
         f.Open();
         f.Get(1);
         f.Close();
       }},
      {"ADDRES.K01", [](AddresFile& f) { f.Build(); }},
      {"ADDRES.K02", [](AddresFile& f) { f.Build(); }},
  };
  for (const Case& c : cases) {
    for (bool dangling : {false, true}) {
      std::string where = std::string(c.name) + (dangling ? " dangling" : "");
      TempDir dir;
      TempDir elsewhere;
      auto fs = platform::NewPosixFileSystem();
      MakeSet(*fs, dir / "ADDRES.DAT");
      const std::string victim = elsewhere / "precious";
      if (!dangling) {
        std::ofstream(victim) << "precious";
      }
      std::filesystem::remove(dir / c.name);
      std::filesystem::create_symlink(victim, dir / c.name);

      platform::FixedClock clock(kNoon);
      ThrowingFatalHandler fatal;
      try {
        AddresFile f(*fs, clock, fatal, dir / "ADDRES.DAT");
        c.op(f);
      } catch (const FatalError& e) {
        EXPECT_NE(e.text.find(c.name), std::string::npos) << where << ": " << e.text;
      }
      if (dangling) {
        EXPECT_FALSE(std::filesystem::exists(victim)) << where;
      } else {
        EXPECT_EQ(FileContents(victim), "precious") << where;
      }
      EXPECT_TRUE(std::filesystem::is_empty(elsewhere.path()) == dangling) << where;
    }
  }
}

// A FIFO as the change log: the start neither waits on it nor reads it; it is kept aside.
TEST(SideFileLinks, AFifoAsTheLogIsKeptAside) {
  TempDir dir;
  auto fs = platform::NewPosixFileSystem();
  MakeSet(*fs, dir / "ADDRES.DAT");
  std::filesystem::remove(dir / "ADDRES.JNL");
  ASSERT_EQ(::mkfifo((dir / "ADDRES.JNL").c_str(), 0600), 0);
  platform::FixedClock clock(kNoon);
  ThrowingFatalHandler fatal;
  AddresFile f(*fs, clock, fatal, dir / "ADDRES.DAT");
  f.Open();
  ASSERT_EQ(f.error(), 0);
  EXPECT_EQ(f.kept_log(), dir / "ADDRES.J01");
  Assign(f.ADD.LNAME, "JONES");
  f.Add();
  EXPECT_EQ(f.error(), 0);
  f.Close();
  EXPECT_TRUE(std::filesystem::is_regular_file(dir / "ADDRES.JNL"));
}

}  // namespace
}  // namespace rollbook::store
