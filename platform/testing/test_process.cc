/*
 * Ends a run by exception, once the exit hooks have finished.
 */
#include "platform/testing/test_process.h"

namespace rollbook::platform {

void TestProcess::Exit(int code) {
  RunExitHooks();
  throw ProgramExit{code};
}

}  // namespace rollbook::platform
