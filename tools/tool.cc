#include "tools/tool.h"

#include <iostream>
#include <memory>

#include "platform/clock.h"
#include "platform/file_system.h"
#include "platform/standard_streams.h"
#include "program/version.h"
#include "tools/session/cli.h"
#include "tools/text/printstream.h"

namespace rollbook::tools {
namespace {

constexpr const char* kUsage =
    "Usage: rollbook-tool COMMAND [options] [DIR]\n"
    "The address book's file set (ADDRES.DAT, .MEM, .K01, .K02) in DIR, the current directory\n"
    "when left out.\n"
    "\n"
    "Commands:\n"
    "  check [--repair]                 check the file set; rebuild damaged key files\n"
    "  export --format FORMAT [-o FILE] every record in last-name order: vcard4, vcard3, csv, "
    "json\n"
    "  import FILE [--format F] [--dry-run] [--report FILE]\n"
    "                                   add the contacts of a vCard, CSV or JSON file\n"
    "  find TEXT                        records with TEXT in any field or the memo\n"
    "  birthdays [--days N] [--ics FILE]  birthdays in the next N days (30)\n"
    "  pdf PRINTFILE -o OUT.pdf         a printed listing as a PDF document\n"
    "  text PRINTFILE [-o FILE]         a printed listing as UTF-8 text\n"
    "  sync URL [--user NAME] [--password-file FILE] [--dry-run] [--prefer local|remote]\n"
    "                                   keep the file set and a CardDAV address book in step\n"
    "\n"
    "Long runs show their progress on standard error when it is a terminal; --quiet, with any\n"
    "command, turns that off.\n"
    "'rollbook-tool COMMAND --help' describes a command; 'man rollbook-tool' has the details.\n"
    "Exit status: 0 success, 1 a finding or a refused input, 2 a usage error.\n";

}  // namespace

std::string ToolVersion() { return std::string(kVersion); }

int RunTool(const std::vector<std::string>& words, ToolEnv& env) {
  std::vector<std::string> args;
  bool options_end = false;
  for (const std::string& word : words) {
    if (word == "--") options_end = true;
    if (word == "--quiet" && !options_end) {
      env.progress = false;
    } else {
      args.push_back(word);
    }
  }
  if (args.empty()) {
    env.err << kUsage;
    return kExitUsage;
  }
  const std::string& command = args[0];
  std::vector<std::string> rest(args.begin() + 1, args.end());
  if (command == "--help" || command == "-h" || command == "help") {
    env.out << kUsage;
    return kExitOk;
  }
  if (command == "--version") {
    env.out << "rollbook-tool " << ToolVersion() << "\n";
    return kExitOk;
  }
  if (command == "check") return RunCheck(rest, env);
  if (command == "export") return RunExport(rest, env);
  if (command == "import") return RunImport(rest, env);
  if (command == "find") return RunFind(rest, env);
  if (command == "birthdays") return RunBirthdays(rest, env);
  if (command == "pdf") return RunPdf(rest, env);
  if (command == "text") return RunText(rest, env);
  if (command == "sync") return RunSync(rest, env);
  return UsageError(env, "", "unknown command '" + command + "'");
}

int RunFromShell(const std::vector<std::string>& args) {
  std::unique_ptr<platform::FileSystem> files = platform::NewPosixFileSystem();
  platform::SystemClock clock;
  ToolEnv env{*files, clock, std::cin, std::cout, std::cerr};
  env.progress = platform::StandardErrorIsTerminal();
  int code = RunTool(args, env);
  ReleaseFontCaches();
  return code;
}

}  // namespace rollbook::tools
