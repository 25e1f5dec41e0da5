// What every command works with: the file system, the clock, the three streams; and the one way
// a command says what went wrong.
#ifndef ROLLBOOK_TOOLS_SESSION_TOOL_ENV_H_
#define ROLLBOOK_TOOLS_SESSION_TOOL_ENV_H_

#include <iosfwd>
#include <string>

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
  // The error stream is a terminal: long runs show their progress there (tools/session/progress.h).
  bool progress = false;
  // Standard output is a terminal: a command that writes its result there shows no progress line,
  // which would land among the result's lines.
  bool out_is_terminal = false;
};

// "rollbook-tool: <message>" on the error stream, the message in its visible form
// (tools/text/visible_text.h).
void Complain(ToolEnv& env, const std::string& message);
// A usage error: the message and where to find help; returns kExitUsage.
int UsageError(ToolEnv& env, const std::string& command, const std::string& message);

}  // namespace rollbook::tools

#endif  // ROLLBOOK_TOOLS_SESSION_TOOL_ENV_H_
