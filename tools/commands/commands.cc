/*
 * Keeps the table of commands and runs an entry from it. RunCommand parses the words with the
 * entry's own options and answers help and usage errors itself, so a command's function sees only
 * words that parsed.
 */
#include "tools/commands/commands.h"

#include <ostream>

namespace rollbook::tools {

const std::vector<Command>& Commands() {
  // Built on the first call and kept until the program ends, so pointers from FindCommand stay
  // valid.
  static const std::vector<Command> commands = {
      CheckCommand(),       ExportCommand(),     ImportCommand(),
      FindRecordsCommand(), DuplicatesCommand(), BirthdaysCommand(),
      PdfCommand(),         TextCommand(),       SyncCommand(),
  };
  return commands;
}

const Command* FindCommand(const std::string& name) {
  for (const Command& command : Commands()) {
    if (command.name == name) return &command;
  }
  return nullptr;
}

int Fail(ToolEnv& env, const Failure& failure) {
  Complain(env, Describe(failure));
  return kExitFinding;
}

int RunCommand(const Command& command, const std::vector<std::string>& args, ToolEnv& env) {
  std::vector<OptionSpec> specs;
  for (const CommandOption& option : command.options) specs.push_back(option.spec);
  ParsedArgs parsed = ParseArgs(args, specs);
  if (parsed.help) {
    env.out << command.help;
    return kExitOk;
  }
  if (!parsed.error.empty()) return UsageError(env, command.name, parsed.error);
  // A note already set by the caller stays in charge; otherwise a local one is installed for this
  // run.
  if (env.disk_errors != nullptr) return command.run(parsed, env);
  DiskErrorNote disk_errors;
  env.disk_errors = &disk_errors;
  env.files.set_critical_handler(&disk_errors);
  const int code = command.run(parsed, env);
  // Both pointers refer to the local `disk_errors`, so they are cleared before it goes out of
  // scope.
  env.files.set_critical_handler(nullptr);
  env.disk_errors = nullptr;
  return code;
}

}  // namespace rollbook::tools
