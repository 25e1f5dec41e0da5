// The one way a failure travels in rollbook-tool: from where it happens (an error the data store
// returns, a fatal error of the store, a file that cannot be read or written) as a Status, up
// to the command, which alone says it (tools/commands/commands.h, Fail) and chooses the exit
// status.
//
// The store's fatal errors do not return (store::FatalHandler): ToolFatalHandler
// (tools/session/file_set.h) throws them as a Failure, and Guard, the one place that catches
// one, turns it back into a Status.
//
// A notice is not a failure: a set read as it is after an abrupt end, a change log kept aside,
// a record's birth date left out are said where they are met, and the command goes on.
#ifndef ROLLBOOK_TOOLS_SESSION_FAILURE_H_
#define ROLLBOOK_TOOLS_SESSION_FAILURE_H_

#include <functional>
#include <optional>
#include <string>
#include <utility>

#include "platform/file_system.h"
#include "tools/session/tool_env.h"

namespace rollbook::tools {

struct Failure {
  Failure() = default;
  explicit Failure(std::string what_done) : what(std::move(what_done)) {}
  Failure(std::string what_done, int store_error, std::string named, int cause)
      : what(std::move(what_done)), error(store_error), where(std::move(named)), sys_errno(cause) {}
  // A disk error of the platform's (its DOS-style code and the system's cause).
  Failure(std::string what_done, const platform::IoStatus& status)
      : Failure(std::move(what_done), status.dos, "", status.sys_errno) {}

  std::string what;   // what could not be done, in words ("cannot write out.json"); may be empty
  int error = 0;      // the store's error number (store/errors.h); 0: `what` alone says it
  std::string where;  // the file or the operation the store named with it
  int sys_errno = 0;  // the system's cause of a disk error, when known
};

// "WHAT: WHERE: TEXT (error N: cause)", each part when there is one.
std::string Describe(const Failure& failure);

// "ADDRES.DAT: INVALID DATA FILE (error 36)"; with the system's cause of a disk error,
// "ADDRES.DAT :31: ENTRY NOT AVAILABLE (error 31: disk full)".
std::string DescribeStoreError(int error, const std::string& text, int sys_errno = 0);

// The system error behind the store's error `error`: the last disk error noted
// (ToolEnv::disk_errors) or the last failed file service, when either gave that error; else 0.
int SystemErrorOf(ToolEnv& env, int error);

// The failure of an error the store returned (AddresFile::error()), with its system cause.
Failure StoreError(ToolEnv& env, std::string what, int error);

// Success, or the failure that stopped a step.
class [[nodiscard]] Status {
 public:
  Status() = default;
  Status(Failure failure) : failure_(std::move(failure)) {}  // NOLINT(google-explicit-constructor)
  bool ok() const { return !failure_.has_value(); }
  // REQUIRES: !ok().
  const Failure& failure() const { return *failure_; }

 private:
  std::optional<Failure> failure_;
};

// Runs `body` and returns its Status; a fatal error of the store in it (thrown as a Failure)
// comes back as the Status instead.
Status Guard(const std::function<Status()>& body);

}  // namespace rollbook::tools

#endif  // ROLLBOOK_TOOLS_SESSION_FAILURE_H_
