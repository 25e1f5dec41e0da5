// The file set on the real file system: a second program on the same directory gets it
// read-only (warning 67) while the first holds it, and read-write once the first has closed it.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>

#include "platform/clock.h"
#include "platform/file_system.h"
#include "platform/testing/fixed_clock.h"
#include "store/addres_file.h"
#include "store/fatal.h"
#include "store/testing/throwing_fatal_handler.h"
#include "tests/support/temp_dir.h"

namespace rollbook::platform {
namespace {

using testing::TempDir;

TEST(OpsPosix, SecondProgramGetsTheFileSetReadOnly) {
  TempDir dir;
  auto fs = NewPosixFileSystem();
  FixedClock clock({2026, 3, 5, 12, 0, 0, 0});
  store::ThrowingFatalHandler fatal;
  store::AddresFile first(*fs, clock, fatal, dir / "ADDRES.DAT");
  first.Create();
  ASSERT_EQ(first.error(), 0);
  store::Assign(first.ADD.LNAME, "SMITH");
  first.Add();
  ASSERT_EQ(first.error(), 0);

  auto other_fs = NewPosixFileSystem();
  store::AddresFile second(*other_fs, clock, fatal, dir / "ADDRES.DAT");
  second.Open();
  EXPECT_EQ(second.error(), 67);
  EXPECT_TRUE(second.read_only());
  second.Get(1);
  EXPECT_EQ(std::string(store::TrimRight(store::View(second.ADD.LNAME))), "SMITH");
  second.Close();
  first.Close();
  second.Open();
  EXPECT_EQ(second.error(), 0);
  EXPECT_FALSE(second.read_only());
}

}  // namespace
}  // namespace rollbook::platform
