// The replay at open on real files, where each file's writes are merged and written on a thread
// of its own: after a session of many changes to the same records ended by _exit (nothing
// flushed, the log left as it was), the four files hold exactly the bytes that the log's
// committed writes, laid one after another in the order logged, leave on a copy of them.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/file_system.h"
#include "store/addres_file.h"
#include "store/change_log.h"
#include "store/testing/throwing_fatal_handler.h"
#include "tests/support/temp_dir.h"

namespace rollbook::store {
namespace {

namespace fs = std::filesystem;

constexpr std::array<const char*, 4> kMembers = {"ADDRES.DAT", "ADDRES.MEM", "ADDRES.K01",
                                                 "ADDRES.K02"};

std::vector<char> Bytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// In a child: adds, changes the same few records again and again (each change rewrites their
// slots, memos and key nodes) and deletes some, then ends without closing.
bool SessionEndedAbruptly(const std::string& data_path, uint32_t seed) {
  pid_t child = ::fork();
  if (child < 0) return false;
  if (child == 0) {
    auto files = platform::NewPosixFileSystem();
    platform::SystemClock clock;
    ThrowingFatalHandler fatal;
    auto* f = new AddresFile(*files, clock, fatal, data_path);  // never closed
    f->Open();
    if (f->error() != 0) ::_exit(2);
    std::mt19937 rng(seed);
    std::vector<int32_t> live;
    for (int i = 0; i < 1500; ++i) {
      const unsigned pick = rng() % 10;
      f->ClearBuf();
      Assign(f->ADD.LNAME, "Name" + std::to_string(rng() % 400));
      Assign(f->ADD.FNAME, "F" + std::to_string(i));
      Assign(f->COMMENTS, std::string(rng() % 300, static_cast<char>('a' + i % 26)));
      if (live.size() < 20 || pick < 4) {
        f->Add();
        live.push_back(f->Pointer());
      } else {
        const size_t at = rng() % 20;  // the same twenty records, over and over
        const auto keep = f->ADD;
        const auto memo = f->COMMENTS;
        f->Get(live[at]);
        if (f->error() != 0) ::_exit(3);
        if (pick < 9) {
          f->ADD = keep;
          f->COMMENTS = memo;
          f->Put();
        } else {
          f->Delete();
          live.erase(live.begin() + static_cast<long>(at));
        }
      }
      if (f->error() != 0) ::_exit(4);
    }
    ::_exit(0);
  }
  int status = 0;
  return ::waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

TEST(ReplayOrder, FilesWrittenSideBySideHoldTheLoggedWritesInOrder) {
  for (uint32_t seed : {1u, 2u}) {
    SCOPED_TRACE(seed);
    testing::TempDir dir;
    const fs::path here = fs::path(dir / "set");
    const fs::path copy = fs::path(dir / "copy");
    fs::create_directories(here);
    auto files = platform::NewPosixFileSystem();
    platform::SystemClock clock;
    ThrowingFatalHandler fatal;
    {
      AddresFile f(*files, clock, fatal, (here / "ADDRES.DAT").string());
      f.Create();
      ASSERT_EQ(f.error(), 0);
    }
    ASSERT_TRUE(SessionEndedAbruptly((here / "ADDRES.DAT").string(), seed));
    fs::copy(here, copy);

    // The expected bytes: the committed writes, as the log holds them, laid on the copy in turn.
    std::array<std::vector<CachedFile::StagedWrite>, 4> writes;
    CommittedChanges(*files, (copy / "ADDRES.DAT").string(), &writes);
    for (int i = 0; i < 4; ++i) {
      std::unique_ptr<platform::File> file;
      ASSERT_TRUE(
          files->Open((copy / kMembers[i]).string(), platform::OpenMode::kReadWriteDenyWrite, &file)
              .ok());
      for (const CachedFile::StagedWrite& w : writes[i]) {
        ASSERT_TRUE(file->WriteAt(w.offset, w.bytes.data(), w.bytes.size()).ok());
      }
      ASSERT_FALSE(writes[i].empty()) << kMembers[i];  // the log holds changes of every file
    }

    ReplayReport report;
    ReplayChangeLog(*files, (here / "ADDRES.DAT").string(), fatal, &report);
    ASSERT_TRUE(report.found);
    ASSERT_FALSE(report.ignored) << report.why;
    for (const char* name : kMembers) {
      EXPECT_EQ(Bytes(here / name), Bytes(copy / name)) << name;
    }
  }
}

}  // namespace
}  // namespace rollbook::store
