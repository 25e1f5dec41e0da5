// Critical errors: a disk or device access that failed in a way the user can put right (a full or
// write-protected disk, a printer off-line). The platform asks the program's handler what to do,
// as DOS did through its critical-error prompt.
#ifndef ROLLBOOK_PLATFORM_CRITICAL_ERROR_H_
#define ROLLBOOK_PLATFORM_CRITICAL_ERROR_H_

#include <string>

namespace rollbook::platform {

// Error types as DOS numbered them, plus one of ours for a full disk.
enum class CriticalType {
  kWriteProtected = 0,   // "Write to write protected disk"
  kNotReady = 2,         // "Device not ready"
  kCrc = 4,              // "CRC data error"
  kSectorNotFound = 8,   // "Sector not found"
  kOutOfPaper = 9,       // "Printer out of paper"
  kGeneralFailure = 12,  // "General failure"
  kDiskFull = 100,       // "Disk full" (DOS had no type for it)
};

struct CriticalError {
  bool character_device = false;  // false: a disk
  char drive = 'C';               // disk errors
  bool writing = false;           // disk errors: "write" or "read"
  std::string device;             // character devices: the 8-character device name ("PRN")
  CriticalType type = CriticalType::kGeneralFailure;
  int sys_errno = 0;  // the Linux error behind it
};

// What the user chose. Abort does not come back: the handler ends the program itself.
enum class CriticalAction { kRetry, kIgnore, kFail };

class CriticalErrorHandler {
 public:
  virtual ~CriticalErrorHandler() = default;
  // Ignore and Fail are offered only for a character device.
  virtual CriticalAction Handle(const CriticalError& error) = 0;
};

}  // namespace rollbook::platform

#endif  // ROLLBOOK_PLATFORM_CRITICAL_ERROR_H_
