// A file that passes every service to another one: the base of the tests' files that watch one
// service (the bytes read, a hook at a read) and keep the rest as the file beneath has them.
#ifndef ROLLBOOK_TESTS_SUPPORT_FORWARDING_FILE_H_
#define ROLLBOOK_TESTS_SUPPORT_FORWARDING_FILE_H_

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>

#include "platform/file_system.h"

namespace rollbook::testing {

class ForwardingFile : public platform::File {
 public:
  explicit ForwardingFile(std::unique_ptr<platform::File> base) : base_(std::move(base)) {}
  platform::IoStatus ReadAt(uint64_t offset, void* buf, size_t n, size_t* got) override {
    return base_->ReadAt(offset, buf, n, got);
  }
  platform::IoStatus WriteAt(uint64_t offset, const void* buf, size_t n) override {
    return base_->WriteAt(offset, buf, n);
  }
  platform::IoStatus Size(uint64_t* size) override { return base_->Size(size); }
  platform::IoStatus Truncate(uint64_t size) override { return base_->Truncate(size); }
  platform::IoStatus Sync() override { return base_->Sync(); }
  const std::string& path() const override { return base_->path(); }
  platform::OpenMode mode() const override { return base_->mode(); }

 private:
  std::unique_ptr<platform::File> base_;
};

}  // namespace rollbook::testing

#endif  // ROLLBOOK_TESTS_SUPPORT_FORWARDING_FILE_H_
