/*
 * Builds benchmark data sets on disk, reuses finished ones and makes scratch copies of them.
 * EnsureSet drives the work: the store files are written first, the SQLite copy is derived from
 * them, the results are flushed, and the READY marker comes last. A store error ends the process
 * inside Check, before the marker exists, so the next run starts that set over. CopySet and
 * LiveRecords expect a finished set and do not make one themselves.
 */
#include "bench/file_sets.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "bench/people.h"
#include "bench/sqlite_book.h"
#include "platform/clock.h"
#include "platform/forwarding_file_system.h"
#include "store/addres_file.h"
#include "store/errors.h"

namespace rollbook::bench {
namespace {

namespace fs = std::filesystem;

class NoSyncFile final : public platform::ForwardingFile {
 public:
  explicit NoSyncFile(std::unique_ptr<platform::File> base) : ForwardingFile(std::move(base)) {}
  platform::IoStatus Sync() override { return {}; }
};

class NoSyncFileSystem final : public platform::ForwardingFileSystem {
 public:
  explicit NoSyncFileSystem(platform::FileSystem& base) : ForwardingFileSystem(base) {}
  platform::IoStatus Open(const std::string& path, platform::OpenMode mode,
                          std::unique_ptr<platform::File>* file) override {
    return Wrap(base().Open(path, mode, file), file);
  }
  platform::IoStatus Create(const std::string& path,
                            std::unique_ptr<platform::File>* file) override {
    return Wrap(base().Create(path, file), file);
  }
  // Nothing is flushed: not the files, not their directory.
  platform::IoStatus SyncDirectoryOf(const std::string&) override { return {}; }

 private:
  // Runs after the base call has filled *file. A failed or empty result goes back as it is;
  // otherwise the caller's pointer is replaced by a wrapper that owns the base file.
  static platform::IoStatus Wrap(platform::IoStatus status, std::unique_ptr<platform::File>* file) {
    if (status.ok() && *file) *file = std::make_unique<NoSyncFile>(std::move(*file));
    return status;
  }
};

double Seconds(std::chrono::steady_clock::time_point since) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

// Prints and exits on an error, so the steps that build a set need no error path of their own.
void Check(const store::AddresFile& book, const char* what) {
  if (book.error() != 0) {
    std::fprintf(stderr, "%s: error %d %s\n", what, book.error(),
                 std::string(book.error_text()).c_str());
    std::exit(1);
  }
}

// fsync works on the file, not on the descriptor that wrote it, so a fresh read-only descriptor is
// enough. A path that cannot be opened is skipped.
void FlushFile(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDONLY);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

void MakeStoreFiles(const std::string& dir, const SetSpec& spec) {
  auto posix = platform::NewPosixFileSystem();
  auto files = NewNoSyncFileSystem(*posix);
  platform::SystemClock clock;
  store::StderrFatalHandler fatal;
  PeopleGenerator people(spec.seed);
  // A second generator with another starting state, so choosing who leaves takes no numbers from
  // the stream that makes the people. Both depend on the seed alone, which keeps a set repeatable.
  Random pick(spec.seed ^ 0xD1B54A32D192ED03ull);
  auto start = std::chrono::steady_clock::now();
  {
    // The enclosing block ends this object's life before the one below works on the same files.
    store::AddresFile book(*files, clock, fatal, dir + "/ADDRES.DAT");
    book.Create();
    Check(book, "create");
    for (uint32_t i = 1; i <= spec.records; ++i) {
      Person p = people.Next();
      book.ADD = p.record;
      book.COMMENTS = p.memo;
      book.Add();
      Check(book, "add");
      if (i % 100000 == 0) {
        std::fprintf(stderr, "  %u records added (%.0f s)\n", i, Seconds(start));
      }
    }
    // Some people leave: their slots go on the free chain.
    for (uint32_t i = 0; i < spec.records / 200; ++i) {
      // The 1 added turns a draw from 0 to records - 1 into a record number. With 1000000 records
      // there are 5000 draws, with fewer than 200 none. A number whose record is already deleted
      // is not found and is skipped, so slightly fewer than the draws may go.
      book.Get(static_cast<int32_t>(1 + pick.Below(spec.records)));
      if (book.error() == store::kRecordNotFound) continue;
      Check(book, "get");
      book.Delete();
      Check(book, "delete");
    }
    book.Close();
  }
  {
    store::AddresFile book(*files, clock, fatal, dir + "/ADDRES.DAT");
    book.Build();
    Check(book, "build");
    book.Close();
  }
  std::fprintf(stderr, "  store files made in %.1f s\n", Seconds(start));
}

}  // namespace

std::unique_ptr<platform::FileSystem> NewNoSyncFileSystem(platform::FileSystem& base) {
  return std::make_unique<NoSyncFileSystem>(base);
}

// A set is recognised by its directory name and the presence of READY, whose contents are not read
// back: 1000000 records with seed 1 give n1000000-s1. A change to how people are generated
// therefore does not remake a cached set.
std::string EnsureSet(const std::string& cache_dir, const SetSpec& spec) {
  std::string dir =
      cache_dir + "/n" + std::to_string(spec.records) + "-s" + std::to_string(spec.seed);
  if (fs::exists(dir + "/READY")) return dir;
  std::fprintf(stderr, "making the file set %s\n", dir.c_str());
  // Without the marker the directory may be half made, so it is cleared rather than continued.
  fs::remove_all(dir);
  fs::create_directories(dir);
  MakeStoreFiles(dir, spec);
  auto start = std::chrono::steady_clock::now();
  MakeSqliteCopy(dir, dir + "/" + kSqliteName);
  std::fprintf(stderr, "  SQLite copy made in %.1f s\n", Seconds(start));
  // The store ran with its flushes left out, so its files are flushed here, before the marker is
  // written.
  for (const char* name : kStoreFiles) FlushFile(dir + "/" + name);
  FlushFile(dir + "/" + kSqliteName);
  std::ofstream(dir + "/READY") << spec.records << " " << spec.seed << "\n";
  return dir;
}

void CopySet(const std::string& set_dir, const std::string& work_dir) {
  fs::create_directories(work_dir);
  // Removes everything in work_dir, not just an earlier copy. It must not be the set's own
  // directory, whose files would be gone before the copying starts.
  for (const auto& entry : fs::directory_iterator(work_dir)) fs::remove_all(entry.path());
  std::vector<std::string> names(std::begin(kStoreFiles), std::end(kStoreFiles));
  names.push_back(kSqliteName);
  for (const std::string& name : names) {
    fs::copy_file(set_dir + "/" + name, work_dir + "/" + name,
                  fs::copy_options::overwrite_existing);
    FlushFile(work_dir + "/" + name);
  }
  fs::copy_file(set_dir + "/" + kSqliteName, work_dir + "/" + kSqliteWalName,
                fs::copy_options::overwrite_existing);
  FlushFile(work_dir + "/" + kSqliteWalName);
}

std::vector<uint32_t> LiveRecords(const std::string& set_dir) {
  // The SQLite copy holds exactly the live records, under their record numbers.
  sqlite3* db = nullptr;
  std::string path = set_dir + "/" + kSqliteName;
  sqlite3_stmt* st = nullptr;
  // The statement is prepared only if the open succeeded; either failure ends the process.
  if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK ||
      sqlite3_prepare_v2(db, "SELECT id FROM addres ORDER BY id", -1, &st, nullptr) != SQLITE_OK) {
    std::fprintf(stderr, "%s: %s\n", path.c_str(), sqlite3_errmsg(db));
    std::exit(1);
  }
  std::vector<uint32_t> live;
  while (sqlite3_step(st) == SQLITE_ROW) {
    live.push_back(static_cast<uint32_t>(sqlite3_column_int64(st, 0)));
  }
  // The statement goes first: sqlite3_close refuses a connection that still has an unfinalized
  // one.
  sqlite3_finalize(st);
  sqlite3_close(db);
  return live;
}

}  // namespace rollbook::bench
