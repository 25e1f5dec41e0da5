// Ending the program. The real process runs its exit hooks (terminal restored, files closed) and
// exits; a test process throws ProgramExit so that a test can see the exit code.
#ifndef ROLLBOOK_PLATFORM_PROCESS_H_
#define ROLLBOOK_PLATFORM_PROCESS_H_

#include <functional>
#include <vector>

namespace rollbook::platform {

class Process {
 public:
  virtual ~Process() = default;
  // Runs the exit hooks, most recently added first, then ends the program with `code`.
  [[noreturn]] virtual void Exit(int code) = 0;
  // Adds a hook that Exit() runs before the program ends.
  void AddExitHook(std::function<void()> hook) { hooks_.push_back(std::move(hook)); }

 protected:
  void RunExitHooks();

 private:
  std::vector<std::function<void()>> hooks_;
};

// Ends the real process with std::exit.
class SystemProcess final : public Process {
 public:
  [[noreturn]] void Exit(int code) override;
};

// Thrown by the test process (platform/testing/test_process.h) in place of ending the program.
struct ProgramExit {
  int code;
};

}  // namespace rollbook::platform

#endif  // ROLLBOOK_PLATFORM_PROCESS_H_
