// A printer for tests: it keeps every byte written, counts its jobs, and can be told that a write
// fails (as a printer off-line would), with the critical-error handler asked as on the real device.
//
//   MemoryPrinter printer;
//   printer.FailWrite(3);        // the third write fails once; a Retry then gets through
//   ... print ...
//   EXPECT_EQ(printer.bytes(), expected);
#ifndef ROLLBOOK_PLATFORM_TESTING_PRINTER_MEMORY_H_
#define ROLLBOOK_PLATFORM_TESTING_PRINTER_MEMORY_H_

#include <string>
#include <string_view>
#include <vector>

#include "platform/printer.h"
#include "platform/printer_device.h"

namespace rollbook::platform {

class MemoryPrinter final : public Printer {
 public:
  IoStatus Begin() override;
  IoStatus Write(std::string_view bytes) override;
  IoStatus Flush() override;
  IoStatus End() override;

  // Write calls are numbered from 1 (a retry belongs to the same call); call `n` fails its first
  // `attempts` attempts with EIO.
  void FailWrite(int n, int attempts = 1) {
    fail_write_ = n;
    fail_attempts_ = attempts;
  }

  const std::string& bytes() const { return bytes_; }
  int writes() const { return writes_; }
  // The length of bytes() at each Flush, in order.
  const std::vector<size_t>& flushed_at() const { return flushed_at_; }
  int jobs_begun() const { return begun_; }
  int jobs_ended() const { return ended_; }
  bool in_job() const { return begun_ > ended_; }

 private:
  std::string bytes_;
  std::vector<size_t> flushed_at_;
  int writes_ = 0;
  int begun_ = 0;
  int ended_ = 0;
  int fail_write_ = 0;
  int fail_attempts_ = 0;
};

// A listing's bytes as UTF-8 text (AppendListingUtf8), for what a test reads of a printer's bytes.
inline std::string ListingToUtf8(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  AppendListingUtf8(bytes, &out);
  return out;
}

}  // namespace rollbook::platform

#endif  // ROLLBOOK_PLATFORM_TESTING_PRINTER_MEMORY_H_
