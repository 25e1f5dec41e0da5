#include "tools/session/failure.h"

#include <cerrno>
#include <string_view>

#include "store/errors.h"

namespace rollbook::tools {
namespace {

// The plain words for the system errors that the store's error 31 stands for, "" for others.
std::string_view CauseOf(int sys_errno) {
  switch (sys_errno) {
    case ENOSPC:
      return "disk full";
    case EDQUOT:
      return "disk quota exceeded";
    case EFBIG:
      return "file too large";
    case EIO:
      return "input/output error";
    default:
      return "";
  }
}

}  // namespace

std::string DescribeStoreError(int error, const std::string& text, int sys_errno) {
  std::string out = text.empty() ? "" : text + ": ";
  std::string_view message = store::ErrorText(error);
  out += message.empty() ? "error" : std::string(message);
  out += " (error " + std::to_string(error);
  if (std::string_view cause = CauseOf(sys_errno); !cause.empty()) {
    out += ": " + std::string(cause);
  }
  return out + ")";
}

std::string Describe(const Failure& failure) {
  if (failure.error == store::kNoError) return failure.what;
  std::string error = DescribeStoreError(failure.error, failure.where, failure.sys_errno);
  return failure.what.empty() ? error : failure.what + ": " + error;
}

int SystemErrorOf(ToolEnv& env, int error) {
  if (error == store::kNoError) return 0;
  // Other services (a probe for a file that is not there) may have failed since the disk error.
  if (env.disk_errors != nullptr && env.disk_errors->last_errno() != 0 &&
      platform::DosErrorFromErrno(env.disk_errors->last_errno()) == error) {
    return env.disk_errors->last_errno();
  }
  platform::IoStatus last = env.files.last_error();
  return last.dos == error ? last.sys_errno : 0;
}

Failure StoreError(ToolEnv& env, std::string what, int error) {
  return Failure{std::move(what), error, "", SystemErrorOf(env, error)};
}

Status Guard(const std::function<Status()>& body) {
  try {
    return body();
  } catch (const Failure& failure) {
    return failure;
  }
}

}  // namespace rollbook::tools
