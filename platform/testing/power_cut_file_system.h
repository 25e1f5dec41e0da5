// A FileSystem for tests that models what a disk holds after a power cut.
//
// Every file is an inode with two images: what reads see now (the page cache) and what is durable
// (on the disk), plus the writes made since its last flush, in order. Directory entries likewise:
// the entries as they are now and the entries as the disk holds them. A flush (Sync) makes the
// file's current image durable; SyncDirectoryOf makes the current entries of that directory
// durable (created, replaced and removed names alike).
//
// Cut() turns the power off: from then on every service fails with EIO and changes nothing, so
// the program under test stops as on a dead disk. CutAtEvent(n) does so just before the n-th
// event from now (a write, flush, create, remove, rename or directory flush), so that a test can cut at
// every boundary of an operation. Reboot(seed) then makes the disk's state after the cut, chosen
// by the seed, and turns the power on again with no file open:
//
//   1. every durable byte stays;
//   2. of the writes pending on a file, each 512-byte sector takes its own subset of them, applied
//      in order (a sector old, new, or as some of the writes left it), so a write that spans
//      sectors can tear;
//   3. a file that grew since its last flush keeps its durable size or its current size; bytes
//      past the durable size in a sector that took none of its writes read as zeros;
//   4. a name whose entry changed since its directory was last flushed (created, replaced by
//      Create or Rename, renamed away, removed) comes back as the disk had it or as it was, each name on its own;
//   5. writes to different files are unordered, unless a flush of one came between them: a write
//      flushed before another one was made is durable.
//
// FailSyncOnce and FailFlush make a flush of a file fail with EIO and drop the writes it was to
// make durable, as Linux does after a failed fsync (it marks the pages clean): they stay readable
// but never reach the disk unless written again, and the next flush reports success. A failed
// flush goes to the critical-error handler, as on the POSIX file system: Sync's Retry flushes
// again, WriteDurably's writes again first, SyncAllRewriting's rewrites the file first. A
// service after a cut fails with EIO too: a handler that answers Retry then must stop doing so
// (powered() tells), or it asks for ever.
//
// The lock of kReadWriteDenyWrite is kept as in MemoryFileSystem. Relative names are full paths
// under "/mem/".
#ifndef ROLLBOOK_PLATFORM_TESTING_POWER_CUT_FILE_SYSTEM_H_
#define ROLLBOOK_PLATFORM_TESTING_POWER_CUT_FILE_SYSTEM_H_

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/file_system.h"

namespace rollbook::platform {

class PowerCutFileSystem final : public FileSystem {
 public:
  static constexpr size_t kSector = 512;

  PowerCutFileSystem();
  ~PowerCutFileSystem() override;

  IoStatus Open(const std::string& path, OpenMode mode, std::unique_ptr<File>* file) override;
  IoStatus Create(const std::string& path, std::unique_ptr<File>* file) override;
  IoStatus Remove(const std::string& path) override;
  IoStatus Rename(const std::string& from, const std::string& to) override;
  // Moves the inode to the new name; the disk holds each of the two names as it was or as it is
  // until the directory is flushed (rule 4).
  IoStatus RenameNoReplace(const std::string& from, const std::string& to) override;
  bool Exists(const std::string& path) override;
  IoStatus SyncDirectoryOf(const std::string& path) override;
  std::string FullPath(const std::string& path) override;
  std::vector<OpenFileInfo> OpenFiles() override;
  IoStatus last_error() const override;
  void set_critical_handler(CriticalErrorHandler* handler) override;

  // Turns the power off now.
  void Cut();
  // Turns it off just before the n-th event from now (1: the next one); 0 disarms.
  void CutAtEvent(uint64_t n);
  bool powered() const;
  // Events (writes, flushes, creates, removes, renames, directory flushes) seen so far.
  uint64_t events() const;
  // The disk after the cut, as chosen by `seed`; the power comes on again, no file open.
  void Reboot(uint64_t seed);
  // Makes everything durable as it is now (a clean shutdown): for building a test's start state.
  void SyncEverything();
  // While on, every open for writing, create and rename fails with EACCES, as on a read-only
  // medium or directory.
  void set_read_only(bool on);
  // The next flush of a file whose path contains `path_contains` fails and drops its writes.
  void FailSyncOnce(std::string path_contains);
  // The n-th flush of a file from now (1: the next) fails and drops its writes; 0 disarms.
  void FailFlush(uint64_t n);
  // Flushes of files (Sync, and those inside WriteDurably and SyncAllRewriting) so far, and how
  // many of them failed.
  uint64_t flushes() const;
  uint64_t failed_flushes() const;
  IoStatus WriteDurably(File& file, const std::function<IoStatus()>& write) override;
  std::vector<IoStatus> SyncAllRewriting(const std::vector<File*>& files,
                                         const std::function<IoStatus(size_t)>& rewrite) override;

  // The current contents of the file at `path` (empty when there is none), and every path, sorted.
  std::vector<uint8_t> Contents(const std::string& path) const;
  std::vector<std::string> Paths() const;
  // Writes `bytes` as the durable contents of `path`, creating it durably: for damaging a file.
  void Put(const std::string& path, std::vector<uint8_t> bytes);

  struct Inode;
  struct State;

 private:
  IoStatus Fail(int sys_errno);
  // Counts an event; false (the power now off) when the cut was armed for it.
  bool Event();

  std::shared_ptr<State> state_;
};

}  // namespace rollbook::platform

#endif  // ROLLBOOK_PLATFORM_TESTING_POWER_CUT_FILE_SYSTEM_H_
