// The POSIX file system in a temporary directory: sharing by write locks, positioned reads and
// writes, and the DOS error numbers.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "platform/file_system.h"
#include "tests/support/temp_dir.h"

namespace rollbook::platform {
namespace {

using testing::TempDir;

// Both writers go through the same file system object in one process, so the refusal has to hold
// between handles here, not just between processes.
TEST(PosixFileSystem, WriteLockRefusesASecondWriterButNotAReader) {
  TempDir dir;
  auto fs = NewPosixFileSystem();
  std::unique_ptr<File> first, second, reader;
  ASSERT_TRUE(fs->Create(dir / "A.DAT", &first).ok());
  IoStatus st = fs->Open(dir / "A.DAT", OpenMode::kReadWriteDenyWrite, &second);
  EXPECT_EQ(st.dos, 32);
  EXPECT_EQ(fs->last_error().dos, 32);
  // A refused open leaves the caller's pointer empty.
  EXPECT_FALSE(second);
  // Create must not empty a file another writer holds.
  ASSERT_TRUE(first->WriteAt(0, "abc", 3).ok());
  // The abc written just before is the evidence: had Create truncated the file before finding the
  // lock, the read below would return nothing.
  EXPECT_EQ(fs->Create(dir / "A.DAT", &second).dos, 32);
  EXPECT_TRUE(fs->Open(dir / "A.DAT", OpenMode::kReadOnly, &reader).ok());
  char buf[8];
  size_t got = 0;
  ASSERT_TRUE(reader->ReadAt(0, buf, sizeof buf, &got).ok());
  EXPECT_EQ(std::string(buf, got), "abc");
  // first and reader; neither refused attempt on second is counted.
  EXPECT_EQ(fs->OpenFiles().size(), 2u);
  reader.reset();
  first.reset();
  EXPECT_TRUE(fs->Open(dir / "A.DAT", OpenMode::kReadWriteDenyWrite, &second).ok());
}

TEST(PosixFileSystem, ReadsWritesSizesAndErrors) {
  TempDir dir;
  auto fs = NewPosixFileSystem();
  std::unique_ptr<File> f;
  ASSERT_TRUE(fs->Create(dir / "B.DAT", &f).ok());
  EXPECT_EQ(f->path(), dir / "B.DAT");
  // Three bytes at offset 10 make the size 13, with offsets 0 to 9 never written.
  ASSERT_TRUE(f->WriteAt(10, "xyz", 3).ok());  // past the end: the gap reads as zeros
  uint64_t size = 0;
  ASSERT_TRUE(f->Size(&size).ok());
  EXPECT_EQ(size, 13u);
  char buf[20];
  size_t got = 0;
  // Asks for 20 bytes at 8, but only 13 - 8 = 5 remain: two zeros from the gap, then xyz. A short
  // read at the end is still a success.
  ASSERT_TRUE(f->ReadAt(8, buf, sizeof buf, &got).ok());
  EXPECT_EQ(std::string(buf, got), std::string("\0\0xyz", 5));
  EXPECT_TRUE(f->Sync().ok());

  std::unique_ptr<File> g;
  EXPECT_EQ(fs->Open(dir / "NONE.DAT", OpenMode::kReadOnly, &g).dos, 2);
  // A missing directory on the way gives 2, just like a missing file; 3 comes from using a plain
  // file as a directory, as the next line does with B.DAT.
  EXPECT_EQ(fs->Open(dir / "no/such/dir/X.DAT", OpenMode::kReadOnly, &g).dos, 2);
  EXPECT_EQ(fs->Open(dir / "B.DAT/X", OpenMode::kReadOnly, &g).dos, 3);
  EXPECT_EQ(fs->Remove(dir / "NONE.DAT").dos, 2);
  std::unique_ptr<File> ro;
  ASSERT_TRUE(fs->Open(dir / "B.DAT", OpenMode::kReadOnly, &ro).ok());
  EXPECT_EQ(ro->WriteAt(0, "a", 1).dos, 6);  // not open for writing
  EXPECT_TRUE(fs->Exists(dir / "B.DAT"));
  EXPECT_FALSE(fs->Exists(dir / "NONE.DAT"));
}

TEST(PosixFileSystem, DosNumbers) {
  struct Case {
    int err, dos;
  };
  // Several errno values share one DOS number, so the mapping can't be reversed. EAGAIN gives 32,
  // the number a refused second writer gets.
  const Case cases[] = {{ENOENT, 2}, {ENOTDIR, 3}, {ENAMETOOLONG, 3}, {EMFILE, 4}, {ENFILE, 4},
                        {EACCES, 5}, {EPERM, 5},   {EROFS, 5},        {EBADF, 6},  {ENOMEM, 8},
                        {EINVAL, 1}, {EAGAIN, 32}, {EEXIST, 80},      {EIO, 31},   {ENOSPC, 31}};
  for (const Case& c : cases) EXPECT_EQ(DosErrorFromErrno(c.err), c.dos) << c.err;
}

TEST(PosixFileSystem, FullPathIsAbsolute) {
  auto fs = NewPosixFileSystem();
  std::string cwd = std::filesystem::current_path().string();
  EXPECT_EQ(fs->FullPath("ADDRES.DAT"), cwd + "/ADDRES.DAT");
  // The dot is dropped and b is cancelled by the dot-dot after it, which leaves /a/ADDRES.DAT.
  EXPECT_EQ(fs->FullPath("/a/./b/../ADDRES.DAT"), "/a/ADDRES.DAT");
}

TEST(PosixFileSystem, AppendPrivateCreatesForTheOwnerAndNeverFollowsALink) {
  TempDir dir;
  auto fs = NewPosixFileSystem();
  const std::string dump = dir / "TAMARIN.DMP";
  ASSERT_TRUE(fs->AppendPrivate(dump, "one\n").ok());
  ASSERT_TRUE(fs->AppendPrivate(dump, "two\n").ok());
  EXPECT_EQ(testing::FileContents(dump), "one\ntwo\n");
  struct stat st {};
  ASSERT_EQ(::stat(dump.c_str(), &st), 0);
  // The mask drops the file type bits and keeps the permissions: read and write for the owner,
  // nothing for group or others.
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  // A link to someone's file, a FIFO (whose open would wait for a reader), a directory: each is
  // refused and left as it was.
  const std::string target = dir / "victim";
  { std::ofstream(target) << "precious\n"; }
  std::filesystem::create_symlink(target, dir / "LINK.DMP");
  // The link's target doesn't exist, so an open that followed the link and created files would
  // make absent; the check near the end shows that it didn't.
  std::filesystem::create_symlink(dir / "absent", dir / "DANGLING.DMP");
  ASSERT_EQ(::mkfifo((dir / "FIFO.DMP").c_str(), 0600), 0);
  std::filesystem::create_directory(dir / "DIR.DMP");
  for (const char* name : {"LINK.DMP", "DANGLING.DMP", "FIFO.DMP", "DIR.DMP"}) {
    IoStatus status = fs->AppendPrivate(dir / name, "report\n");
    EXPECT_TRUE(IsNotARegularFile(status)) << name << ": " << status.dos << "/" << status.sys_errno;
  }
  // Refusal alone isn't enough: the status could be right after the report had already been
  // appended through the link.
  EXPECT_EQ(testing::FileContents(target), "precious\n");
  EXPECT_FALSE(std::filesystem::exists(dir / "absent"));
  // A device is not a regular file either.
  EXPECT_TRUE(IsNotARegularFile(fs->AppendPrivate("/dev/null", "report\n")));
}

// The files written beside a set (the sync's state by a durable replace through its temporary
// file, a created file, one opened for the owner alone): a link, a FIFO or a directory in their
// place is refused, and whatever a link points to is left as it was.
TEST(PosixFileSystem, WritersBesideTheSetNeverFollowALink) {
  struct Way {
    const char* name;
    IoStatus (*write)(FileSystem&, const std::string&);
    const char* planted;  // the name that is made a link, a FIFO or a directory
  };
  const Way ways[] = {
      {"Create",
       [](FileSystem& fs, const std::string& path) {
         std::unique_ptr<File> file;
         return fs.Create(path, &file);
       },
       "ADDRES.SYN"},
      {"OpenPrivate",
       [](FileSystem& fs, const std::string& path) {
         std::unique_ptr<File> file;
         return fs.OpenPrivate(path, &file);
       },
       "ADDRES.SYN"},
      {"ReplaceDurably",
       [](FileSystem& fs, const std::string& path) {
         return fs.ReplaceDurably(path, "state\n", nullptr);
       },
       "ADDRES.SYN.tmp"},
  };
  for (const Way& way : ways) {
    for (const char* kind : {"link", "dangling", "fifo", "dir"}) {
      TempDir dir;
      auto fs = NewPosixFileSystem();
      const std::string target = dir / "victim";
      { std::ofstream(target) << "precious\n"; }
      const std::string planted = dir / way.planted;
      const std::string what = std::string(kind);
      if (what == "link") std::filesystem::create_symlink(target, planted);
      if (what == "dangling") std::filesystem::create_symlink(dir / "absent", planted);
      if (what == "fifo") {
        ASSERT_EQ(::mkfifo(planted.c_str(), 0600), 0);
      }
      if (what == "dir") std::filesystem::create_directory(planted);
      IoStatus status = way.write(*fs, dir / "ADDRES.SYN");
      EXPECT_FALSE(status.ok()) << way.name << " " << kind;
      EXPECT_EQ(testing::FileContents(target), "precious\n") << way.name << " " << kind;
      EXPECT_FALSE(std::filesystem::exists(dir / "absent")) << way.name << " " << kind;
    }
  }
}

}  // namespace
}  // namespace rollbook::platform
