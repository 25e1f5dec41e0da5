/*
 * Turns the words of a command line into one command's run and its exit code. RunFromShell builds
 * the environment from the real file system, clock and standard streams and hands it to RunTool,
 * which takes out --quiet, answers help and version requests itself and looks up the command for
 * everything else. The environment is shared state: RunTool may clear its progress flag, and the
 * command then receives the same object.
 */
#include "tools/tool.h"

#include <iostream>
#include <memory>

#include "platform/clock.h"
#include "platform/file_system.h"
#include "platform/standard_streams.h"
#include "program/version.h"
#include "tools/session/cli.h"

namespace rollbook::tools {
namespace {

constexpr const char* kUsageHead =
    "Usage: rollbook-tool COMMAND [options] [DIR]\n"
    "The address book's file set (ADDRES.DAT, .MEM, .K01, .K02) in DIR, the current directory\n"
    "when left out.\n"
    "\n"
    "Commands:\n";

constexpr const char* kUsageTail =
    "\n"
    "Long runs show their progress on standard error when it is a terminal; --quiet, with any\n"
    "command, turns that off.\n"
    "'rollbook-tool COMMAND --help' describes a command; 'man rollbook-tool' has the details.\n"
    "Exit status: 0 success, 1 a finding or a refused input, 2 a usage error.\n";

// The summary starts in this column; a synopsis too long for it has the summary after two
// spaces, or on a line of its own when the two do not fit in kUsageWidth.
constexpr size_t kSummaryColumn = 35;
constexpr size_t kUsageWidth = 80;

std::string Usage() {
  std::string usage = kUsageHead;
  for (const Command& command : Commands()) {
    std::string line = "  " + command.synopsis;
    // A synopsis of 32 characters makes a line of 34 and is padded to 35, so one blank still parts
    // it from the summary. One of 33 already fills the column and takes a branch below.
    if (line.size() < kSummaryColumn) {
      line.resize(kSummaryColumn, ' ');
    } else if (line.size() + 2 + command.summary.size() <= kUsageWidth) {
      line += "  ";
    } else {
      line += "\n" + std::string(kSummaryColumn, ' ');
    }
    usage += line + command.summary + "\n";
  }
  return usage + kUsageTail;
}

}  // namespace

std::string ToolVersion() { return std::string(kVersion); }

int RunTool(const std::vector<std::string>& words, ToolEnv& env) {
  std::vector<std::string> args;
  bool options_end = false;
  for (const std::string& word : words) {
    // The "--" itself stays among the words, and a --quiet after it reaches the command as an
    // ordinary word.
    if (word == "--") options_end = true;
    if (word == "--quiet" && !options_end) {
      env.progress = false;
    } else {
      args.push_back(word);
    }
  }
  if (args.empty()) {
    env.err << Usage();
    return kExitUsage;
  }
  // Read only after --quiet is gone, so "--quiet help" still finds "help" as the command.
  const std::string& command = args[0];
  std::vector<std::string> rest(args.begin() + 1, args.end());
  if (command == "--help" || command == "-h" || command == "help") {
    env.out << Usage();
    return kExitOk;
  }
  if (command == "--version") {
    env.out << "rollbook-tool " << ToolVersion() << "\n";
    return kExitOk;
  }
  if (const Command* known = FindCommand(command)) return RunCommand(*known, rest, env);
  return UsageError(env, "", "unknown command '" + command + "'");
}

int RunFromShell(const std::vector<std::string>& args) {
  std::unique_ptr<platform::FileSystem> files = platform::NewPosixFileSystem();
  platform::SystemClock clock;
  ToolEnv env{*files, clock, std::cin, std::cout, std::cerr};
  // Set before RunTool, because --quiet clears the flag there; set later, it would undo that.
  env.progress = platform::StandardErrorIsTerminal();
  env.out_is_terminal = platform::StandardOutputIsTerminal();
  return RunTool(args, env);
}

}  // namespace rollbook::tools
