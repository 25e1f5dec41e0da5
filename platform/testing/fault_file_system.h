// A FileSystem that passes every service to another one and fails, on request, the n-th read,
// write or flush with a disk error (ENOSPC, EIO, EROFS, ...), once or until cleared, optionally
// only for files whose path contains a given text. Injected and real failures both go through the
// critical-error handler (critical_retry.h), exactly as on the POSIX file system; the handler is
// kept here and not passed down, so no failure is asked about twice.
//
// For crash tests, CrashAtWrite calls a callback at the n-th write, before the write is done; the
// callback typically throws, so the write never happens.
#ifndef ROLLBOOK_PLATFORM_TESTING_FAULT_FILE_SYSTEM_H_
#define ROLLBOOK_PLATFORM_TESTING_FAULT_FILE_SYSTEM_H_

#include <cerrno>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/file_system.h"

namespace rollbook::platform {

class FaultFileSystem final : public FileSystem {
 public:
  enum Op : unsigned { kRead = 1, kWrite = 2, kSync = 4 };

  struct Fault {
    unsigned ops = kWrite;   // the services counted, together (one bit: counted separately)
    int nth = 1;             // the n-th counted service from now fails; 1 is the next one
    int sys_errno = ENOSPC;  // the error it fails with
    bool sticky = false;     // false: that one access fails; true: every counted one from then on
    std::string path_contains;  // only files whose full path contains this; empty: every file
  };

  explicit FaultFileSystem(FileSystem& base);
  ~FaultFileSystem() override;

  // Arms `fault`, replacing the one armed before; counting starts now.
  void InjectFault(const Fault& fault);
  void ClearFault();
  // Failures injected so far.
  int injected() const;

  // Calls `crash` at the n-th write (from now) to a file whose path contains `path_contains`.
  void CrashAtWrite(int nth, std::function<void()> crash, std::string path_contains = "");

  // Services seen so far, over every file.
  uint64_t reads() const;
  uint64_t writes() const;
  uint64_t syncs() const;

  IoStatus Open(const std::string& path, OpenMode mode, std::unique_ptr<File>* file) override;
  IoStatus Create(const std::string& path, std::unique_ptr<File>* file) override;
  IoStatus Remove(const std::string& path) override;
  IoStatus Rename(const std::string& from, const std::string& to) override;
  bool Exists(const std::string& path) override;
  bool IsDirectory(const std::string& path) override;
  IoStatus SyncDirectoryOf(const std::string& path) override { return base_.SyncDirectoryOf(path); }
  IoStatus WriteDurably(File& file, const std::function<IoStatus()>& write) override;
  std::string FullPath(const std::string& path) override;
  std::vector<OpenFileInfo> OpenFiles() override;
  IoStatus last_error() const override;
  void set_critical_handler(CriticalErrorHandler* handler) override;

  struct State;  // shared with the open files

 private:
  IoStatus Wrap(IoStatus status, std::unique_ptr<File>* file);

  FileSystem& base_;
  std::shared_ptr<State> state_;
};

}  // namespace rollbook::platform

#endif  // ROLLBOOK_PLATFORM_TESTING_FAULT_FILE_SYSTEM_H_
