// The program on the user's terminal: the real console, file system, clock, printer and process.
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/file_system.h"
#include "platform/printer_device.h"
#include "platform/process.h"
#include "platform/services.h"
#include "platform/terminal_setup.h"
#include "platform/tty_console.h"
#include "shell/rollbook.h"

int main(int argc, char** argv) {
  using namespace rollbook;
  std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);

  // Answered or refused before the terminal is taken over: nothing of the program is drawn, and
  // the file set is not looked at.
  switch (ReadCommandLine(args)) {
    case CommandLine::kRun:
      break;
    case CommandLine::kHelp:
      std::fputs(HelpText().c_str(), stdout);
      return 0;
    case CommandLine::kVersion:
      std::fputs(VersionText().c_str(), stdout);
      return 0;
    case CommandLine::kUsageError:
      std::fwrite(kUsageError.data(), 1, kUsageError.size(), stderr);
      return kUsageExitCode;
    case CommandLine::kTooManyArguments:
      std::fputs("Too many arguments on the command line!\n", stderr);
      return 255;
  }
  if (!platform::StdioIsTerminal()) {
    platform::ReportNoTerminal();
    return platform::kNoTerminalExitCode;
  }
  // A printer setting that cannot work is said before the screen is taken over, instead of a
  // "Printer off-line" at every listing.
  const char* setting = std::getenv(platform::kPrinterSettingName);
  CriticalErrorRelay printer_errors;
  platform::DevicePrinter printer(setting != nullptr ? setting : "", &printer_errors);
  if (!printer.setting_error().empty()) {
    std::fprintf(stderr, "%s: %s\n", platform::kPrinterSettingName,
                 printer.setting_error().c_str());
    return 255;
  }

  // The colours and the character set the terminal takes, or a terminal that cannot work.
  platform::TerminalSetup setup;
  if (std::string refusal = platform::ChooseTerminalSetup(platform::ReadTerminalFacts(), &setup);
      !refusal.empty()) {
    std::fprintf(stderr, "%s\n", refusal.c_str());
    return 255;
  }

  std::unique_ptr<platform::TtyConsole> console = platform::TtyConsole::Open(setup);
  if (!console) {
    platform::ReportNoTerminal();
    return platform::kNoTerminalExitCode;
  }

  platform::SystemProcess process;
  // The first hook added runs last: the terminal comes back after the files are closed.
  process.AddExitHook([&console] { console->Restore(); });
  // After the files are closed: a print command still running is given a moment to end, then
  // ended, so that the program never waits for it for good.
  process.AddExitHook([&printer] { printer.Shutdown(); });
  // SIGTERM, SIGHUP or a lost terminal, noticed at the next key wait: the usual way out, so that
  // the file set is closed; the exit code tells which signal it was.
  console->SetTerminateHandler([&process](int signal) { process.Exit(128 + signal); });

  std::unique_ptr<platform::FileSystem> files = platform::NewPosixFileSystem();
  platform::SystemClock clock;

  platform::Services os;
  os.console = console.get();
  os.clock = &clock;
  os.files = files.get();
  os.printer = &printer;
  os.process = &process;
  return RunRollbook(os, args, std::cerr, &printer_errors);
}
