// A Status in words for the sync's tests: "" on success, else the failure as the command says it.
#ifndef ROLLBOOK_TESTS_TOOLS_SYNC_WHY_H_
#define ROLLBOOK_TESTS_TOOLS_SYNC_WHY_H_

#include <string>

#include "tools/session/failure.h"

namespace rollbook::tools::sync {

inline std::string Why(const Status& status) {
  return status.ok() ? "" : Describe(status.failure());
}

}  // namespace rollbook::tools::sync

#endif  // ROLLBOOK_TESTS_TOOLS_SYNC_WHY_H_
