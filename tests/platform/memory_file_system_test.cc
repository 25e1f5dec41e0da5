/*
 * Takes one in-memory file through its whole life in a single test: missing, created, locked by
 * its writer, read through a second handle, unlocked and removed. The steps share the file system
 * and its handles, so each relies on the state left by those before it.
 */
#include "platform/testing/memory_file_system.h"

#include <gtest/gtest.h>

namespace rollbook::platform {
namespace {

TEST(MemoryFileSystem, FilesLocksAndErrors) {
  MemoryFileSystem fs;
  std::unique_ptr<File> a, b, c;
  EXPECT_EQ(fs.FullPath("ADDRES.DAT"), "/mem/ADDRES.DAT");
  EXPECT_EQ(fs.FullPath("/x/ADDRES.DAT"), "/x/ADDRES.DAT");

  EXPECT_EQ(fs.Open("ADDRES.DAT", OpenMode::kReadOnly, &a).dos, 2);
  EXPECT_EQ(fs.last_error().dos, 2);
  ASSERT_TRUE(fs.Create("ADDRES.DAT", &a).ok());
  ASSERT_TRUE(a->WriteAt(4, "xy", 2).ok());
  EXPECT_EQ(fs.Bytes("ADDRES.DAT"), (std::vector<uint8_t>{0, 0, 0, 0, 'x', 'y'}));
  EXPECT_EQ(a->path(), "/mem/ADDRES.DAT");

  // A second writer is a sharing violation; a reader is not.
  IoStatus st = fs.Open("ADDRES.DAT", OpenMode::kReadWriteDenyWrite, &b);
  EXPECT_EQ(st.dos, 32);
  EXPECT_EQ(fs.last_error().dos, 32);
  ASSERT_TRUE(fs.Open("/mem/ADDRES.DAT", OpenMode::kReadOnly, &c).ok());
  EXPECT_FALSE(c->WriteAt(0, "z", 1).ok());
  // Counts a and c; the refused open of b adds nothing.
  EXPECT_EQ(fs.OpenFiles().size(), 2u);

  char buf[8];
  size_t got = 0;
  fs.Bytes("ADDRES.DAT")[5] = 'q';
  // The file holds 6 bytes, so a read at 3 stops after three: a gap zero, x, and the q patched in
  // through Bytes.
  ASSERT_TRUE(c->ReadAt(3, buf, sizeof buf, &got).ok());
  EXPECT_EQ(std::string(buf, got), std::string("\0xq", 3));
  ASSERT_TRUE(c->ReadAt(60, buf, sizeof buf, &got).ok());
  EXPECT_EQ(got, 0u);

  a.reset();  // the lock goes with the handle
  EXPECT_TRUE(fs.Open("ADDRES.DAT", OpenMode::kReadWriteDenyWrite, &b).ok());
  EXPECT_TRUE(fs.Exists("ADDRES.DAT"));
  EXPECT_TRUE(fs.Remove("ADDRES.DAT").ok());
  EXPECT_FALSE(fs.Exists("ADDRES.DAT"));
  EXPECT_EQ(fs.Remove("ADDRES.DAT").dos, 2);
}

}  // namespace
}  // namespace rollbook::platform
