// A process whose Exit runs the exit hooks and throws ProgramExit, so that a test sees the code.
#ifndef ROLLBOOK_PLATFORM_TESTING_TEST_PROCESS_H_
#define ROLLBOOK_PLATFORM_TESTING_TEST_PROCESS_H_

#include "platform/process.h"

namespace rollbook::platform {

class TestProcess final : public Process {
 public:
  [[noreturn]] void Exit(int code) override;
};

}  // namespace rollbook::platform

#endif  // ROLLBOOK_PLATFORM_TESTING_TEST_PROCESS_H_
