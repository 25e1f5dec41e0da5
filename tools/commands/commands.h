// The table of rollbook-tool's commands. Each command's entry, in its own file, gives its name,
// its options, its lines in the program's usage, its help text and the function that runs it;
// the parser, the usage and help texts and the bash completion (written at build time,
// tools/completion_main.cc) all come from it, and a test holds the manual page to it.
#ifndef ROLLBOOK_TOOLS_COMMANDS_COMMANDS_H_
#define ROLLBOOK_TOOLS_COMMANDS_COMMANDS_H_

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "tools/session/cli.h"
#include "tools/session/failure.h"
#include "tools/session/tool_env.h"

namespace rollbook::tools {

struct CommandOption {
  CommandOption(std::string name, char short_name, bool takes_value, std::string values = "@file")
      : spec{std::move(name), short_name, takes_value}, completes(std::move(values)) {}

  OptionSpec spec;
  // What the completion offers for its value: "@file" (file names), "" (free text) or the words
  // it may be, separated by spaces. Nothing for a flag.
  std::string completes = "@file";
};

struct Command {
  std::string name;
  std::vector<CommandOption> options;
  // Its line in the program's usage: the command and what it takes, and what it does.
  std::string synopsis;
  std::string summary;
  // What `rollbook-tool NAME --help` prints.
  std::string help;
  // What the words that are not options name, for the completion: "@file" (files) or "@dir" (the
  // directory of the file set).
  std::string operands = "@dir";
  // Runs the command on its parsed words; returns the exit code.
  std::function<int(const ParsedArgs&, ToolEnv&)> run;
};

// Every command, in the order the usage lists them.
const std::vector<Command>& Commands();
// The command named `name`, or null.
const Command* FindCommand(const std::string& name);

// Parses `args` (the words after the command's name) with the command's options, prints its help
// for --help, reports a usage error, or runs it. Returns the exit code.
int RunCommand(const Command& command, const std::vector<std::string>& args, ToolEnv& env);

// Says `failure` on the error stream and returns kExitFinding: a command's failures are said here
// and nowhere else (tools/session/failure.h).
int Fail(ToolEnv& env, const Failure& failure);

// The commands' entries, each defined in the command's own file.
Command CheckCommand();
Command ExportCommand();
Command ImportCommand();
Command FindRecordsCommand();
Command DuplicatesCommand();
Command BirthdaysCommand();
Command PdfCommand();
Command TextCommand();
Command SyncCommand();

}  // namespace rollbook::tools

#endif  // ROLLBOOK_TOOLS_COMMANDS_COMMANDS_H_
