// A second program on the same file set: it opens read-only with warning 67, its writes are
// refused, and it changes no byte of any file, the session marker of the first program included.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <string>

#include "platform/clock.h"
#include "platform/file_system.h"
#include "platform/testing/fixed_clock.h"
#include "platform/testing/memory_file_system.h"
#include "store/addres_file.h"
#include "store/errors.h"
#include "store/fatal.h"
#include "store/recovery.h"
#include "store/testing/throwing_fatal_handler.h"

namespace rollbook::store {
namespace {

// The second program's steps; returns a number that tells the first which step went wrong.
int SecondProgram(platform::FileSystem& files, platform::Clock& clock, FatalHandler& fatal,
                  const std::string& name) {
  AddresFile f(files, clock, fatal, name);
  f.Open();
  // Opening succeeds with a warning: error() holds kFileOpenedReadOnly while the file set stays
  // usable for the reads that follow.
  if (f.error() != kFileOpenedReadOnly || !f.read_only()) return 10;
  f.Set(Key::BY_LNAME);
  f.Next();
  // The read must work and leave error() at 0, so the warning does not linger. It also makes a
  // record current, so that Put and Delete below have one to be refused on.
  if (f.error() != 0) return 11;
  f.Put();
  if (f.error() != kAccessDenied) return 12;
  f.Delete();
  if (f.error() != kAccessDenied) return 13;
  f.ClearBuf();
  Assign(f.ADD.LNAME, "Intruder");
  f.Add();
  if (f.error() != kAccessDenied) return 14;
  f.Close();
  return 0;
}

// The ASSERT macros return from the enclosing function, which must therefore be void. A failure
// here ends Fill but not the test that called it.
void Fill(AddresFile& f) {
  f.Create();
  ASSERT_EQ(f.error(), 0);
  for (const char* name : {"Smith", "Jones"}) {
    f.ClearBuf();
    Assign(f.ADD.LNAME, name);
    Assign(f.COMMENTS, "memo of " + std::string(name));
    f.Add();
    ASSERT_EQ(f.error(), 0);
  }
}

// Maps each file name in the directory to its bytes, so comparing two snapshots with == shows a
// file added, removed or changed.
std::map<std::string, std::string> Snapshot(const std::filesystem::path& dir) {
  std::map<std::string, std::string> out;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    std::ifstream in(entry.path(), std::ios::binary);
    out[entry.path().filename().string()] =
        std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  return out;
}

TEST(SecondProgram, AnotherProcessOpensReadOnlyAndWritesNothing) {
  std::filesystem::path dir =
      std::filesystem::temp_directory_path() / ("rollbook-second-" + std::to_string(::getpid()));
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  std::string name = (dir / "ADDRES.DAT").string();
  std::unique_ptr<platform::FileSystem> posix = platform::NewPosixFileSystem();
  platform::FixedClock clock{platform::DateTime{2026, 3, 5, 12, 0, 0, 0}};
  ThrowingFatalHandler fatal;
  {
    AddresFile first(*posix, clock, fatal, name);
    Fill(first);
    auto before = Snapshot(dir);
    // The marker has to exist while the first program is open, or the comparison below would not
    // cover it.
    ASSERT_TRUE(before.count("ADDRES.RUN"));
    pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      std::unique_ptr<platform::FileSystem> own = platform::NewPosixFileSystem();
      ThrowingFatalHandler child_fatal;
      // The exit status is the child's only way to report: 0 for success, 10 to 14 for a step of
      // SecondProgram, 21 for a FatalError.
      int step = 20;
      try {
        step = SecondProgram(*own, clock, child_fatal, name);
      } catch (const FatalError&) {
        step = 21;
      }
      // The child holds a forked copy of `first`. Leaving through _exit runs no destructor on that
      // copy, which could otherwise close the parent's file set, and keeps the child from going on
      // into the remaining tests.
      _exit(step);
    }
    int status = 0;
    // The child must have ended before the second snapshot is taken, or a late write could escape
    // the comparison.
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0)
        << "the second program failed at step " << WEXITSTATUS(status);
    EXPECT_EQ(Snapshot(dir), before);
  }
  EXPECT_FALSE(std::filesystem::exists(dir / "ADDRES.RUN"));  // the first closed cleanly
  std::filesystem::remove_all(dir);
}

TEST(SecondProgram, TwoFileObjectsOverOneFileSystem) {
  platform::MemoryFileSystem files;
  platform::FixedClock clock{platform::DateTime{2026, 3, 5, 12, 0, 0, 0}};
  ThrowingFatalHandler fatal;
  AddresFile first(files, clock, fatal);
  Fill(first);
  std::map<std::string, std::vector<uint8_t>> before;
  // The assignment copies the bytes, so later changes in the memory file system do not reach
  // `before`.
  for (const std::string& p : files.Paths()) before[p] = files.Bytes(p);
  EXPECT_EQ(SecondProgram(files, clock, fatal, kDataFileName), 0);
  for (const std::string& p : files.Paths()) EXPECT_EQ(files.Bytes(p), before[p]) << p;
  EXPECT_EQ(files.Paths().size(), before.size());
}

}  // namespace
}  // namespace rollbook::store
