// An in-memory FileSystem for tests: every file is a byte vector under the path it was given
// (relative names are full paths under "/mem/"). The write lock of kReadWriteDenyWrite is kept as
// on Linux: while one handle holds it, a second open for writing fails with a sharing violation
// (dos 32, EAGAIN), and a read-only open still succeeds.
//
// Bytes(path) lets a test read and damage a file's contents directly.
#ifndef ROLLBOOK_PLATFORM_TESTING_MEMORY_FILE_SYSTEM_H_
#define ROLLBOOK_PLATFORM_TESTING_MEMORY_FILE_SYSTEM_H_

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/file_system.h"

namespace rollbook::platform {

class MemoryFileSystem final : public FileSystem {
 public:
  MemoryFileSystem();
  ~MemoryFileSystem() override;

  IoStatus Open(const std::string& path, OpenMode mode, std::unique_ptr<File>* file) override;
  IoStatus Create(const std::string& path, std::unique_ptr<File>* file) override;
  IoStatus Remove(const std::string& path) override;
  IoStatus Rename(const std::string& from, const std::string& to) override;
  IoStatus RenameNoReplace(const std::string& from, const std::string& to) override;
  bool Exists(const std::string& path) override;
  std::string FullPath(const std::string& path) override;
  std::vector<OpenFileInfo> OpenFiles() override;
  IoStatus last_error() const override;
  void set_critical_handler(CriticalErrorHandler* handler) override;

  // The contents of the file at `path`, created empty when there is none. Open handles see
  // changes at once.
  std::vector<uint8_t>& Bytes(const std::string& path);
  // Every file's full path, sorted.
  std::vector<std::string> Paths() const;

  struct Node;  // a file's contents and the handles open on it

 private:
  IoStatus Fail(int sys_errno);

  std::map<std::string, std::shared_ptr<Node>> files_;
  IoStatus last_error_;
  // Kept for the interface; an in-memory file never fails with a disk error.
  CriticalErrorHandler* critical_ = nullptr;
};

}  // namespace rollbook::platform

#endif  // ROLLBOOK_PLATFORM_TESTING_MEMORY_FILE_SYSTEM_H_
