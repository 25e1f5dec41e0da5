#include "tools/commands/commands.h"

#include <ostream>

namespace rollbook::tools {

const std::vector<Command>& Commands() {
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

int RunCommand(const Command& command, const std::vector<std::string>& args, ToolEnv& env) {
  std::vector<OptionSpec> specs;
  for (const CommandOption& option : command.options) specs.push_back(option.spec);
  ParsedArgs parsed = ParseArgs(args, specs);
  if (parsed.help) {
    env.out << command.help;
    return kExitOk;
  }
  if (!parsed.error.empty()) return UsageError(env, command.name, parsed.error);
  return command.run(parsed, env);
}

}  // namespace rollbook::tools
