/*
 * Collects printed bytes in a string and runs each Write through WithPrinterRetry, so that
 * scripted failures take the retry path.
 */
#include "platform/testing/printer_memory.h"

#include <cerrno>

namespace rollbook::platform {

IoStatus MemoryPrinter::Begin() {
  ++begun_;
  return {};
}

IoStatus MemoryPrinter::Write(std::string_view bytes) {
  // Numbered outside the lambda, so retries keep the same call number.
  int call = ++writes_;
  return WithPrinterRetry([&]() -> IoStatus {
    if (call == fail_write_ && fail_attempts_ > 0) {
      --fail_attempts_;
      return {DosErrorFromErrno(EIO), EIO};
    }
    bytes_.append(bytes);
    return {};
  });
}

IoStatus MemoryPrinter::Flush() {
  flushed_at_.push_back(bytes_.size());
  return {};
}

IoStatus MemoryPrinter::End() {
  ++ended_;
  return {};
}

}  // namespace rollbook::platform
