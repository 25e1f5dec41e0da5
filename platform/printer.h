// The standard printer device: a raw byte stream, one job per listing.
#ifndef ROLLBOOK_PLATFORM_PRINTER_H_
#define ROLLBOOK_PLATFORM_PRINTER_H_

#include <cstddef>
#include <string_view>

#include "platform/file_system.h"

namespace rollbook::platform {

class Printer {
 public:
  virtual ~Printer() = default;
  // Starts a job (a listing). Bytes written go to the destination unchanged.
  virtual IoStatus Begin() = 0;
  virtual IoStatus Write(std::string_view bytes) = 0;
  // Ends the job: the destination is flushed, a command has ended.
  virtual IoStatus End() = 0;
};

}  // namespace rollbook::platform

#endif  // ROLLBOOK_PLATFORM_PRINTER_H_
