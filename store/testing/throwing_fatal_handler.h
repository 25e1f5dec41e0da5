// A fatal handler that throws FatalError, so that a test can see the error the store ended on.
#ifndef ROLLBOOK_STORE_TESTING_THROWING_FATAL_HANDLER_H_
#define ROLLBOOK_STORE_TESTING_THROWING_FATAL_HANDLER_H_

#include <string>

#include "store/fatal.h"

namespace rollbook::store {

struct FatalError {
  int error;
  std::string text;
};

class ThrowingFatalHandler final : public FatalHandler {
 public:
  [[noreturn]] void Fatal(int error, const std::string& text) override;
};

}  // namespace rollbook::store

#endif  // ROLLBOOK_STORE_TESTING_THROWING_FATAL_HANDLER_H_
