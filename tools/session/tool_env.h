// What every command works with: the file system, the clock, the three streams; and the one way
// a command says what went wrong.
#ifndef ROLLBOOK_TOOLS_SESSION_TOOL_ENV_H_
#define ROLLBOOK_TOOLS_SESSION_TOOL_ENV_H_

#include <iosfwd>
#include <string>

#include "platform/clock.h"
#include "platform/critical_error.h"
#include "platform/file_system.h"

namespace rollbook::tools {

// Notes the system error of each disk error the file services meet (a full disk, a file too
// large, an input/output error) and answers Fail: the failure is returned as it is, as without a
// handler, and a message can name its cause.
class DiskErrorNote final : public platform::CriticalErrorHandler {
 public:
  platform::CriticalAction Handle(const platform::CriticalError& error) override {
    last_errno_ = error.sys_errno;
    return platform::CriticalAction::kFail;
  }
  int last_errno() const { return last_errno_; }

 private:
  int last_errno_ = 0;
};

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
  // Installed on `files` while a command runs (RunCommand).
  DiskErrorNote* disk_errors = nullptr;
};

// "rollbook-tool: <message>" on the error stream, the message in its visible form
// (tools/text/visible_text.h).
void Complain(ToolEnv& env, const std::string& message);
// A usage error: the message and where to find help; returns kExitUsage.
int UsageError(ToolEnv& env, const std::string& command, const std::string& message);

}  // namespace rollbook::tools

#endif  // ROLLBOOK_TOOLS_SESSION_TOOL_ENV_H_
