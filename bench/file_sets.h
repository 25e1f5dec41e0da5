// The file sets the benchmarks run on, made once and kept under a cache directory:
//
//   <cache>/n<records>-s<seed>/ADDRES.DAT, .MEM, .K01, .K02   written by the store itself
//   <cache>/n<records>-s<seed>/book.sqlite                      the same records in SQLite
//   <cache>/n<records>-s<seed>/READY                            written last; a set without it
//                                                               is made again
//
// The store's files are made by the store's own code: every person is added with
// AddresFile::Add (through a file system that leaves out the flushes, which only cost time
// here), half a percent are deleted again so that the free chain is in use, and both key files
// are rebuilt with Build, as after the start-up of a program that found a key file missing.
// The benchmarks that write work on copies (CopySet), never on the cached set.
#ifndef ROLLBOOK_BENCH_FILE_SETS_H_
#define ROLLBOOK_BENCH_FILE_SETS_H_

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/file_system.h"

namespace rollbook::bench {

inline constexpr const char* kSqliteName = "book.sqlite";
// The working copy that the benchmarks switch to write-ahead logging.
inline constexpr const char* kSqliteWalName = "wal.sqlite";
inline constexpr const char* kStoreFiles[] = {"ADDRES.DAT", "ADDRES.MEM", "ADDRES.K01",
                                              "ADDRES.K02"};

struct SetSpec {
  uint32_t records = 1000000;
  uint64_t seed = 1;
};

// Forwards every service to `base` but makes Sync a no-op.
std::unique_ptr<platform::FileSystem> NewNoSyncFileSystem(platform::FileSystem& base);

// The directory of the set, made first when it is not in the cache. Prints progress to stderr.
std::string EnsureSet(const std::string& cache_dir, const SetSpec& spec);

// Copies the set's files (the store's four, and the SQLite database twice) into `work_dir`,
// replacing
// what is there, and flushes the copies so that the benchmarks do not pay for them.
void CopySet(const std::string& set_dir, const std::string& work_dir);

// Live record numbers of the set (from its SQLite copy, which holds exactly those).
std::vector<uint32_t> LiveRecords(const std::string& set_dir);

}  // namespace rollbook::bench

#endif  // ROLLBOOK_BENCH_FILE_SETS_H_
