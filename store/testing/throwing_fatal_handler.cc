/*
 * Leaves Fatal by throwing, which keeps its no-return promise without ending the process.
 */
#include "store/testing/throwing_fatal_handler.h"

namespace rollbook::store {

void ThrowingFatalHandler::Fatal(int error, const std::string& text) {
  throw FatalError{error, text};
}

}  // namespace rollbook::store
