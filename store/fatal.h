// How the data store ends the program on an error that is not returned to the caller (a damaged
// file, a failed read or write). The store knows nothing of screens: the program fills this
// interface with its fatal report; tools and tests fill it with their own.
#ifndef ROLLBOOK_STORE_FATAL_H_
#define ROLLBOOK_STORE_FATAL_H_

#include <string>

namespace rollbook::store {

class FatalHandler {
 public:
  virtual ~FatalHandler() = default;
  // `text` is the full path of the file concerned (after a failed seek, read or write: the path,
  // " :" and the system's error number), or the failed operation ("ERROR IN OPEN").
  // Never returns: it ends the program, or (in tests) throws.
  [[noreturn]] virtual void Fatal(int error, const std::string& text) = 0;
};

// Until a program installs its report: the report lines on standard error, exit code 255.
class StderrFatalHandler final : public FatalHandler {
 public:
  [[noreturn]] void Fatal(int error, const std::string& text) override;
};

}  // namespace rollbook::store

#endif  // ROLLBOOK_STORE_FATAL_H_
