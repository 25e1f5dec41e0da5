// rollbook-tool: the address book's file set from the command line.
//
//   rollbook-tool COMMAND [options] [DIR]
//
// DIR is the directory of the file set (ADDRES.DAT and its companions), the current one when
// left out. Exit codes: 0 success, 1 a finding or a refused input, 2 a usage error. Messages go to
// standard error; a command's results to standard output or the file it is given.
#ifndef ROLLBOOK_TOOLS_TOOL_H_
#define ROLLBOOK_TOOLS_TOOL_H_

#include <iosfwd>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/file_system.h"

namespace rollbook::tools {

// What a command works with: the file system, the clock for "today", and the three streams.
struct ToolEnv {
  platform::FileSystem& files;
  platform::Clock& clock;
  std::istream& in;
  std::ostream& out;
  std::ostream& err;
  // The error stream is a terminal: long runs show their progress there (tools/progress.h).
  bool progress = false;
};

// Runs one command line; `args` are the words after the program name. Returns the exit code.
// "--quiet" anywhere before a "--" is taken out of the words: no progress line.
int RunTool(const std::vector<std::string>& args, ToolEnv& env);

// The program as started from the shell: the real file system and clock, the standard streams,
// a progress line when standard error is a terminal.
int RunFromShell(const std::vector<std::string>& args);

// The commands, each given the words after its name.
int RunCheck(const std::vector<std::string>& args, ToolEnv& env);
int RunExport(const std::vector<std::string>& args, ToolEnv& env);
int RunImport(const std::vector<std::string>& args, ToolEnv& env);
int RunFind(const std::vector<std::string>& args, ToolEnv& env);
int RunBirthdays(const std::vector<std::string>& args, ToolEnv& env);
int RunPdf(const std::vector<std::string>& args, ToolEnv& env);
int RunText(const std::vector<std::string>& args, ToolEnv& env);
int RunSync(const std::vector<std::string>& args, ToolEnv& env);

// "rollbook-tool: <message>" on the error stream, the message in its visible form
// (tools/visible_text.h).
void Complain(ToolEnv& env, const std::string& message);
// A usage error: the message and where to find help; returns kExitUsage.
int UsageError(ToolEnv& env, const std::string& command, const std::string& message);

std::string ToolVersion();

}  // namespace rollbook::tools

#endif  // ROLLBOOK_TOOLS_TOOL_H_
