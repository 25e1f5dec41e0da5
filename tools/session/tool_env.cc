/*
 * Writes complaints to the error stream, the message made visible first; UsageError adds a pointer
 * to --help, naming the command unless it is empty.
 */
#include "tools/session/tool_env.h"

#include <ostream>

#include "tools/session/cli.h"
#include "tools/text/visible_text.h"

namespace rollbook::tools {

void Complain(ToolEnv& env, const std::string& message) {
  env.err << "rollbook-tool: " << VisibleText(message) << "\n";
}

int UsageError(ToolEnv& env, const std::string& command, const std::string& message) {
  Complain(env, message);
  env.err << "Try 'rollbook-tool " << (command.empty() ? "" : command + " ") << "--help'.\n";
  return kExitUsage;
}

}  // namespace rollbook::tools
