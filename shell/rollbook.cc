#include "shell/rollbook.h"

#include <array>
#include <memory>

#include "browse/browse.h"
#include "platform/keys.h"
#include "platform/process.h"
#include "program/version.h"
#include "reports/listings.h"
#include "screen/screen.h"
#include "shell/critical_prompt.h"
#include "shell/error_box.h"
#include "shell/fatal_report.h"
#include "shell/main_menu.h"
#include "shell/open_files.h"
#include "shell/stop_screen.h"
#include "store/addres_file.h"
#include "update/update_form.h"

namespace rollbook {

namespace {

constexpr std::array<ProcedureEntry, 9> kProcedures = {{
    {"ROLLBOOK", ROLLBOOK},
    {"G_OPENFILES", G_OPENFILES},
    {"MAIN", MAIN},
    {"SHO_LNAME", SHO_LNAME},
    {"SHO_FNAME", SHO_FNAME},
    {"UPD_ADDRES", UPD_ADDRES},
    {"RPT_LNAME", RPT_LNAME},
    {"RPT_FNAME", RPT_FNAME},
    {"SHORT_PHONE", SHORT_PHONE},
}};

constexpr bool NamesFit() {
  for (const ProcedureEntry& p : kProcedures) {
    if (std::string_view(p.name).size() > 20) return false;
  }
  return true;
}
static_assert(NamesFit(), "a procedure name holds at most 20 characters");

bool IsSeparator(char c) { return c == ' ' || c == '\t' || c == ','; }

// Ties the run's objects to the process's exit hooks: a hook added here acts only while the run
// that added it is still on the stack, so a process that outlives the run (a test) never reaches
// into a finished one.
class RunGuard {
 public:
  RunGuard(platform::Services& os, CriticalErrorRelay* relay) : os_(os), relay_(relay) {}
  ~RunGuard() {
    *alive_ = false;
    os_.console->SetQuitHandler(nullptr);
    os_.files->set_critical_handler(nullptr);
    if (os_.printer != nullptr) os_.printer->set_wait_hook(nullptr);
    if (relay_ != nullptr) relay_->set_target(nullptr);
  }
  void OnExit(std::function<void()> hook) {
    os_.process->AddExitHook([alive = alive_, hook = std::move(hook)] {
      if (*alive) hook();
    });
  }

 private:
  platform::Services& os_;
  CriticalErrorRelay* relay_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace

std::span<const ProcedureEntry> ProcedureTable() { return kProcedures; }

void ROLLBOOK(Program& program) {
  screen::Screen& scr = program.screen;
  scr.FORCE_COLOURS(7, 0);
  scr.CLEAR_AREA();
  program.Call("G_OPENFILES");
  scr.FORCE_COLOURS();
  program.Call("MAIN");
}

int CountArguments(std::string_view line) {
  int count = 0;
  size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && IsSeparator(line[i])) ++i;
    if (i == line.size()) break;
    ++count;
    bool quoted = false;
    while (i < line.size() && (quoted || !IsSeparator(line[i]))) {
      if (line[i] == '"') quoted = !quoted;
      ++i;
    }
  }
  return count;
}

bool TooManyArguments(std::span<const std::string> args) {
  std::string line;
  for (const std::string& arg : args) {
    if (!line.empty()) line += ' ';
    line += arg;
  }
  return CountArguments(line) > kMaxArguments;
}

CommandLine ReadCommandLine(std::span<const std::string> args) {
  if (TooManyArguments(args)) return CommandLine::kTooManyArguments;
  if (args.empty()) return CommandLine::kRun;
  if (args.size() == 1 && args[0] == "--help") return CommandLine::kHelp;
  if (args.size() == 1 && args[0] == "--version") return CommandLine::kVersion;
  return CommandLine::kUsageError;
}

std::string HelpText() {
  return "Usage: rollbook [--help | --version]\n"
         "The address book on the terminal. It keeps its file set (ADDRES.DAT, ADDRES.MEM,\n"
         "ADDRES.K01, ADDRES.K02) in the current directory, and makes a new one where there is\n"
         "none. See man rollbook for the keys and the settings.\n"
         "  --help     show this text and end\n"
         "  --version  show the version and end\n";
}

std::string VersionText() { return "rollbook " + std::string(kVersion) + "\n"; }

int RunRollbook(platform::Services& os, std::span<const std::string> args, std::ostream& errors,
                CriticalErrorRelay* relay) {
  switch (ReadCommandLine(args)) {
    case CommandLine::kRun:
      break;
    case CommandLine::kTooManyArguments:
      errors << "Too many arguments on the command line!\n";
      errors.flush();
      return 255;
    default:  // --help and --version are answered before the console is opened
      errors << kUsageError;
      errors.flush();
      return kUsageExitCode;
  }

  screen::Screen screen(*os.console, *os.clock);
  FatalReport fatal(screen, os);
  store::AddresFile addres(*os.files, *os.clock, fatal);
  Program program(os, screen, addres);
  StopScreenDisplay stop(screen, *os.process);
  CriticalPrompt prompt(screen, *os.process);

  program.set_procedures(kProcedures);
  program.stop_screen = &stop;
  screen.set_break_handler([&stop] { stop.ShowBreak(); });
  RunGuard guard(os, relay);
  // Ctrl-C, F10 or Ctrl-X on the notice of a terminal too small for the screen.
  os.console->SetQuitHandler([&stop] { stop.Quit(); });
  os.files->set_critical_handler(&prompt);
  if (relay != nullptr) relay->set_target(&prompt);
  // While the printer waits for its destination the keyboard stays the program's: keys are
  // dropped as a listing drops them, a Ctrl-Esc cancels the job (and stays waiting for the
  // listing's own check), and a signal to end is acted on.
  if (os.printer != nullptr) {
    os.printer->set_wait_hook([&screen] {
      int key = 0;
      while (screen.KEY_WAITING(&key)) {
        if (key == platform::kCtrlEsc) return true;
        screen.ReadRawKey();
      }
      return false;
    });
  }
  // On every way out (the main menu left, a quit from the stop screen, an abort from the
  // critical-error prompt, the fatal report) the file set is closed.
  guard.OnExit([&addres, &os] {
    os.files->set_critical_handler(nullptr);
    addres.Close();
  });

  try {
    program.Call("ROLLBOOK");
    // The main menu's window is closed: the display shows the blank screen beneath it.
    screen.Present();
    EndProgram(*os.process, 0);
  } catch (const platform::ProgramExit& exit) {
    return exit.code;
  }
}

}  // namespace rollbook
