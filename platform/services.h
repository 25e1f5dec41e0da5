// The machine services the program runs on, in one place: the stand-in for DOS and the PC.
#ifndef ROLLBOOK_PLATFORM_SERVICES_H_
#define ROLLBOOK_PLATFORM_SERVICES_H_

#include "platform/clock.h"
#include "platform/console.h"
#include "platform/file_system.h"
#include "platform/printer.h"
#include "platform/process.h"

namespace rollbook::platform {

struct Services {
  Console* console = nullptr;
  Clock* clock = nullptr;
  FileSystem* files = nullptr;
  Printer* printer = nullptr;
  Process* process = nullptr;
};

}  // namespace rollbook::platform

#endif  // ROLLBOOK_PLATFORM_SERVICES_H_
