// A file system that passes every service to another one: the base of the file systems that
// change a few services and keep the rest (a view over committed changes, fault injection, the
// benches' wrappers). A new FileSystem service is forwarded here once, and every such file
// system passes it on instead of falling back to the interface's default.
#ifndef ROLLBOOK_PLATFORM_FORWARDING_FILE_SYSTEM_H_
#define ROLLBOOK_PLATFORM_FORWARDING_FILE_SYSTEM_H_

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/file_system.h"

namespace rollbook::platform {

class ForwardingFileSystem : public FileSystem {
 public:
  explicit ForwardingFileSystem(FileSystem& base) : base_(base) {}

  IoStatus Open(const std::string& path, OpenMode mode, std::unique_ptr<File>* file) override {
    return base_.Open(path, mode, file);
  }
  IoStatus Create(const std::string& path, std::unique_ptr<File>* file) override {
    return base_.Create(path, file);
  }
  IoStatus Remove(const std::string& path) override { return base_.Remove(path); }
  IoStatus RenameNoReplace(const std::string& from, const std::string& to) override {
    return base_.RenameNoReplace(from, to);
  }
  bool Exists(const std::string& path) override { return base_.Exists(path); }
  bool IsDirectory(const std::string& path) override { return base_.IsDirectory(path); }
  bool IsLinkOrSpecial(const std::string& path) override { return base_.IsLinkOrSpecial(path); }
  IoStatus SyncDirectoryOf(const std::string& path) override { return base_.SyncDirectoryOf(path); }
  IoStatus ReadLarge(File& file, uint64_t offset, void* buf, size_t n, size_t* got) override {
    return base_.ReadLarge(file, offset, buf, n, got);
  }
  IoStatus ReadParts(File& file, const std::vector<FilePart>& parts,
                     const std::function<void(size_t, const uint8_t*)>& use) override {
    return base_.ReadParts(file, parts, use);
  }
  IoStatus CreateScratch(const std::string& near, std::unique_ptr<File>* file) override {
    return base_.CreateScratch(near, file);
  }
  bool ReadsBesideCalls() const override { return base_.ReadsBesideCalls(); }
  std::vector<IoStatus> SyncAll(const std::vector<File*>& files) override {
    return base_.SyncAll(files);
  }
  std::vector<IoStatus> SyncAllRewriting(const std::vector<File*>& files,
                                         const std::function<IoStatus(size_t)>& rewrite) override {
    return base_.SyncAllRewriting(files, rewrite);
  }
  IoStatus AppendPrivate(const std::string& path, const std::string& bytes) override {
    return base_.AppendPrivate(path, bytes);
  }
  IoStatus WriteDurably(File& file, const std::function<IoStatus()>& write) override {
    return base_.WriteDurably(file, write);
  }
  IoStatus OpenPrivate(const std::string& path, std::unique_ptr<File>* file) override {
    return base_.OpenPrivate(path, file);
  }
  IoStatus Rename(const std::string& from, const std::string& to) override {
    return base_.Rename(from, to);
  }
  std::string FullPath(const std::string& path) override { return base_.FullPath(path); }
  std::vector<OpenFileInfo> OpenFiles() override { return base_.OpenFiles(); }
  IoStatus last_error() const override { return base_.last_error(); }
  void set_critical_handler(CriticalErrorHandler* handler) override {
    base_.set_critical_handler(handler);
  }

 protected:
  FileSystem& base() { return base_; }

 private:
  FileSystem& base_;
};

// A file that passes every service to another one: the base of the files such a file system
// wraps round its base's when they watch or change one service (the bytes read, the flushes).
class ForwardingFile : public File {
 public:
  explicit ForwardingFile(std::unique_ptr<File> base) : base_(std::move(base)) {}
  IoStatus ReadAt(uint64_t offset, void* buf, size_t n, size_t* got) override {
    return base_->ReadAt(offset, buf, n, got);
  }
  IoStatus WriteAt(uint64_t offset, const void* buf, size_t n) override {
    return base_->WriteAt(offset, buf, n);
  }
  IoStatus Size(uint64_t* size) override { return base_->Size(size); }
  IoStatus Truncate(uint64_t size) override { return base_->Truncate(size); }
  IoStatus Sync() override { return base_->Sync(); }
  void StartSync(uint64_t offset, uint64_t n) override { base_->StartSync(offset, n); }
  const std::string& path() const override { return base_->path(); }
  OpenMode mode() const override { return base_->mode(); }

 protected:
  // Closes the file beneath while the one over it is still here (in its destructor).
  void CloseBase() { base_.reset(); }

 private:
  std::unique_ptr<File> base_;
};

}  // namespace rollbook::platform

#endif  // ROLLBOOK_PLATFORM_FORWARDING_FILE_SYSTEM_H_
