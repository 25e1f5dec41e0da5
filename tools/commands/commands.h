// The commands of rollbook-tool, each given the words after its name; each returns the exit code.
#ifndef ROLLBOOK_TOOLS_COMMANDS_COMMANDS_H_
#define ROLLBOOK_TOOLS_COMMANDS_COMMANDS_H_

#include <string>
#include <vector>

#include "tools/session/tool_env.h"

namespace rollbook::tools {

int RunCheck(const std::vector<std::string>& args, ToolEnv& env);
int RunExport(const std::vector<std::string>& args, ToolEnv& env);
int RunImport(const std::vector<std::string>& args, ToolEnv& env);
int RunFind(const std::vector<std::string>& args, ToolEnv& env);
int RunBirthdays(const std::vector<std::string>& args, ToolEnv& env);
int RunPdf(const std::vector<std::string>& args, ToolEnv& env);
int RunText(const std::vector<std::string>& args, ToolEnv& env);
int RunSync(const std::vector<std::string>& args, ToolEnv& env);

}  // namespace rollbook::tools

#endif  // ROLLBOOK_TOOLS_COMMANDS_COMMANDS_H_
