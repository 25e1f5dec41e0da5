/*
 * Prints the failure text, then the error's number and its ErrorText wording, to standard error
 * and exits the process.
 */
#include "store/fatal.h"

#include <cstdio>
#include <cstdlib>
#include <string>

#include "store/errors.h"

namespace rollbook::store {

void StderrFatalHandler::Fatal(int error, const std::string& text) {
  std::string code(ErrorText(error));
  std::fprintf(stderr, "%s\nERROR CODE:%d %s\n", text.c_str(), error, code.c_str());
  std::exit(255);
}

}  // namespace rollbook::store
