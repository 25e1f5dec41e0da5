// The program body ROLLBOOK, the procedure table, and the start of a run: the command-line check,
// the error screens and the file set put in place, ROLLBOOK called, the exit code handed back.
#ifndef ROLLBOOK_SHELL_ROLLBOOK_H_
#define ROLLBOOK_SHELL_ROLLBOOK_H_

#include <ostream>
#include <span>
#include <string>
#include <string_view>

#include "platform/critical_error.h"
#include "platform/services.h"
#include "program/program.h"

namespace rollbook {

// More command-line arguments than this are refused.
inline constexpr int kMaxArguments = 18;

// The nine procedures, in table order: ROLLBOOK, G_OPENFILES, MAIN, SHO_LNAME, SHO_FNAME,
// UPD_ADDRES, RPT_LNAME, RPT_FNAME, SHORT_PHONE.
std::span<const ProcedureEntry> ProcedureTable();

// The program body: light grey on black, a blank screen, G_OPENFILES, the override cleared, MAIN.
void ROLLBOOK(Program& program);

// The number of arguments on a command line as DOS split it: blanks and commas separate, a
// double-quoted argument may hold blanks and commas.
int CountArguments(std::string_view command_line);
// The arguments after the program name, joined with blanks into one command line and counted.
bool TooManyArguments(std::span<const std::string> args);

// What the command line asks for. Only --help and --version, alone, are understood; any other
// argument is a usage error, and more than kMaxArguments are refused before that is looked at.
enum class CommandLine { kRun, kHelp, kVersion, kUsageError, kTooManyArguments };
CommandLine ReadCommandLine(std::span<const std::string> args);

// What --help and --version write on standard output, and a usage error on standard error (exit
// status 2). None of them takes over the terminal or looks at the file set.
std::string HelpText();
std::string VersionText();
inline constexpr std::string_view kUsageError =
    "rollbook: no arguments are taken but --help or --version\n"
    "Usage: rollbook [--help | --version]\n";
inline constexpr int kUsageExitCode = 2;

// Hands each critical error to the handler set in it, for a device made before the run (the
// printer) to reach the run's critical-error prompt. Without a handler the access fails.
class CriticalErrorRelay final : public platform::CriticalErrorHandler {
 public:
  platform::CriticalAction Handle(const platform::CriticalError& error) override {
    return target_ != nullptr ? target_->Handle(error) : platform::CriticalAction::kFail;
  }
  void set_target(platform::CriticalErrorHandler* target) { target_ = target; }

 private:
  platform::CriticalErrorHandler* target_ = nullptr;
};

// One run of the program on `os`: `args` are the command-line arguments after the program name.
// A command line other than an empty one writes its message to `errors` and gives 255 (too many
// arguments) or kUsageExitCode without touching the console or the file set. Otherwise the run ends through os.process (exit hooks close the file set); a process
// that throws platform::ProgramExit (the test process) has its code returned here. The run's
// critical-error prompt answers for the file system and, through `relay`, for the printer.
int RunRollbook(platform::Services& os, std::span<const std::string> args, std::ostream& errors,
                CriticalErrorRelay* relay = nullptr);

}  // namespace rollbook

#endif  // ROLLBOOK_SHELL_ROLLBOOK_H_
