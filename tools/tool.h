// rollbook-tool: the address book's file set from the command line.
//
//   rollbook-tool COMMAND [options] [DIR]
//
// DIR is the directory of the file set (ADDRES.DAT and its companions), the current one when
// left out. Exit codes: 0 success, 1 a finding or a refused input, 2 a usage error. Messages go to
// standard error; a command's results to standard output or the file it is given.
#ifndef ROLLBOOK_TOOLS_TOOL_H_
#define ROLLBOOK_TOOLS_TOOL_H_

#include <string>
#include <vector>

#include "tools/commands/commands.h"
#include "tools/session/tool_env.h"

namespace rollbook::tools {

// Runs one command line; `args` are the words after the program name. Returns the exit code.
// "--quiet" anywhere before a "--" is taken out of the words: no progress line.
int RunTool(const std::vector<std::string>& args, ToolEnv& env);

// The program as started from the shell: the real file system and clock, the standard streams,
// a progress line when standard error is a terminal.
int RunFromShell(const std::vector<std::string>& args);

std::string ToolVersion();

}  // namespace rollbook::tools

#endif  // ROLLBOOK_TOOLS_TOOL_H_
