// The file set on the real file system: a second program on the same directory gets it
// read-only (warning 67) while the first holds it, and read-write once the first has closed it.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/clock.h"
#include "platform/file_system.h"
#include "platform/testing/fixed_clock.h"
#include "platform/testing/memory_file_system.h"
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

std::vector<uint8_t> FileBytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// BUILD reads the data file in parts side by side on the real file system, and in turn on the
// memory one: the same key files, and the same progress, either way. Several parts' worth of
// slots, some deleted, some without a first name (no entry in that key).
TEST(OpsPosix, BuildReadsSideBySideAsInTurn) {
  TempDir dir;
  auto fs = NewPosixFileSystem();
  FixedClock clock({2026, 3, 5, 12, 0, 0, 0});
  store::ThrowingFatalHandler fatal;
  MemoryFileSystem memory;
  {
    store::AddresFile f(memory, clock, fatal);
    f.Create();
    ASSERT_EQ(f.error(), 0);
    f.BeginBatch();
    for (int i = 1; i <= 8300; ++i) {
      f.ADD.Blank();
      store::Assign(f.ADD.LNAME, "Name " + std::to_string((i * 7919) % 8300));
      store::Assign(f.ADD.FNAME, i % 5 == 0 ? "" : "First " + std::to_string(i % 97));
      store::Assign(f.COMMENTS, i % 3 == 0 ? "memo " + std::to_string(i) : "");
      f.Add();
      ASSERT_EQ(f.error(), 0);
    }
    for (int i = 11; i <= 8300; i += 11) {
      f.Get(i);
      f.Delete();
      ASSERT_EQ(f.error(), 0);
    }
    f.EndBatch();
    f.Close();
  }
  for (const char* name : {"ADDRES.DAT", "ADDRES.MEM"}) {
    const std::vector<uint8_t>& bytes = memory.Bytes(name);
    std::ofstream(dir / name, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
  }

  using Calls = std::vector<std::pair<uint64_t, uint64_t>>;
  auto build = [&](FileSystem& files, const std::string& data, Calls* calls) {
    store::AddresFile f(files, clock, fatal, data);
    f.set_slot_progress([calls](uint64_t done, uint64_t total) {
      calls->push_back({done, total});
    });
    f.Build();
    ASSERT_EQ(f.error(), 0);
    f.Close();
  };
  Calls posix_calls, memory_calls;
  build(*fs, dir / "ADDRES.DAT", &posix_calls);
  build(memory, "ADDRES.DAT", &memory_calls);
  EXPECT_EQ(posix_calls, memory_calls);
  EXPECT_EQ(posix_calls.size(), 2u);  // 8192 slots a part
  for (const char* name : {"ADDRES.K01", "ADDRES.K02"}) {
    EXPECT_EQ(FileBytes(dir / name), memory.Bytes(name)) << name;
  }
}

}  // namespace
}  // namespace rollbook::platform
