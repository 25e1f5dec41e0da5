// Prints one of the listings of the main menu over the file set in DIR, as ROLLBOOK does (the
// terminal is one where no key is pressed), onto the printer
// destination OUT: a file, or "|command". Then prints the time the listing took and the highest
// resident memory of this process.
//
//   rollbook_listing DIR OUT [lname|fname|phone]
//   seconds 1.234
//   hwm_kib 23456
#include <chrono>
#include <cstdio>
#include <fstream>
#include <memory>
#include <string>

#include "platform/clock.h"
#include "platform/console.h"
#include "platform/file_system.h"
#include "platform/keys.h"
#include "platform/printer_device.h"
#include "platform/process.h"
#include "platform/services.h"
#include "program/program.h"
#include "reports/listings.h"
#include "screen/screen.h"
#include "store/addres_file.h"
#include "store/fatal.h"

namespace {

// The terminal of a user who presses no key while the listing runs: the frame is kept (a copy
// when it changed, as a terminal's renderer compares it) and no key ever waits.
class IdleConsole final : public rollbook::platform::Console {
 public:
  void Present(const rollbook::platform::Frame& frame) override {
    if (!frame.Same(frame_)) frame_ = frame;
  }
  int ReadKey() override { return rollbook::platform::kEsc; }
  bool KeyWaiting(int*) override { return false; }
  void Beep(int, int) override {}

 private:
  rollbook::platform::Frame frame_;
};

long HighWaterKib() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmHWM:", 0) == 0) return std::stol(line.substr(6));
  }
  return -1;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace rollbook;
  if (argc < 3) {
    std::fputs("usage: rollbook_listing DIR OUT [lname|fname|phone]\n", stderr);
    return 2;
  }
  const std::string dir = argv[1], which = argc > 3 ? argv[3] : "lname";
  auto files = platform::NewPosixFileSystem();
  platform::SystemClock clock;
  IdleConsole console;
  platform::DevicePrinter printer(argv[2]);
  platform::SystemProcess process;
  platform::Services os;
  os.console = &console;
  os.clock = &clock;
  os.files = files.get();
  os.printer = &printer;
  os.process = &process;

  screen::Screen screen(console, clock);
  store::StderrFatalHandler fatal;
  store::AddresFile addres(*files, clock, fatal, dir + "/ADDRES.DAT");
  addres.Open();
  if (addres.error() != 0) {
    std::fprintf(stderr, "open: error %d\n", addres.error());
    return 1;
  }
  Program program(os, screen, addres);
  auto start = std::chrono::steady_clock::now();
  if (which == "fname") {
    RPT_FNAME(program);
  } else if (which == "phone") {
    SHORT_PHONE(program);
  } else {
    RPT_LNAME(program);
  }
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::printf("seconds %.3f\nhwm_kib %ld\n", seconds, HighWaterKib());
  addres.Close();
  return 0;
}
